#!/bin/sh
# The tests that start the program, run from a shell like a developer's after
# a crash on their desktop: a HOME whose state folder holds the journal of a
# killed run (the window would offer it at start), whose configuration folder
# keeps a window placement and an orvanex.ini, a program of the user's still
# measuring and holding the instrument in the user's runtime folder, no XDG
# folder of the tests' own, no Qt platform and a display that leads nowhere.
# Each test passes as in a clean environment, and nothing in that home
# changes.
#
#   foreign_home_test.sh ORVANEX SOURCE_DIR OUTPUT_DIR [TEST_PROGRAM...]
#
# The window scripts of tests/e2e and the data exchange test run in turn,
# then each test program named (a GoogleTest executable, all its cases).
# Exit 77 (skipped) when every one of them skipped.
set -u
exe=$1
src=$2
out=$3
shift 3

fail() {
    echo "FAIL: $*"
    exit 1
}
living=
finish() {
    [ -n "$living" ] && kill -9 "$living" 2>/dev/null
    wait 2>/dev/null
}
trap finish EXIT

rm -rf "$out"
mkdir -p "$out/work"
home=$out/home
mkdir -p "$home/.local/state" "$home/.config/orvanex" "$home/run"
chmod 700 "$home/run"

# The user's environment: only HOME, the runtime folder and a display.
for v in $(env | sed -n 's/^\(XDG_[A-Z_]*\)=.*/\1/p; s/^\(ORVANEX_[A-Z_]*\)=.*/\1/p'); do
    unset "$v"
done
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
HOME=$home
XDG_RUNTIME_DIR=$home/run
DISPLAY=:31999
export HOME XDG_RUNTIME_DIR DISPLAY
cd "$out/work" || exit 1

# A placement the window kept on the user's desktop: the one the window
# test leaves, moved and resized, from a run in a clean environment.
(
    mkdir -m 700 "$out/seed-home"
    HOME=$out/seed-home XDG_CONFIG_HOME=$out/seed-home XDG_STATE_HOME=$out/seed-home \
        XDG_RUNTIME_DIR=$out/seed-home sh "$src/tests/e2e/desktop_xvfb.sh" "$exe" "$out/seed"
) >"$out/seed.log" 2>&1
case $? in
0) cp "$out/seed/config/orvanex/window.conf" "$home/.config/orvanex/window.conf" ;;
77) printf '[General]\ngeometry=@ByteArray(placement)\n' >"$home/.config/orvanex/window.conf" ;;
*) fail "the window test fails in a clean environment: $(tail -n 20 "$out/seed.log")" ;;
esac

journals=$home/.local/state/orvanex
# A run on the simulator's real clock; its journal appears at its start.
start_run() {
    QT_QPA_PLATFORM=offscreen "$exe" run --program "LEVEL(100,600);" --period 100 \
        --out "$out/work/$1.orx" >"$out/$1.log" 2>&1 &
    pid=$!
    for _ in $(seq 200); do
        [ "$(ls "$journals"/*.journal 2>/dev/null | wc -l)" -gt "$2" ] && break
        sleep 0.05
    done
    [ "$(ls "$journals"/*.journal 2>/dev/null | wc -l)" -gt "$2" ] ||
        fail "orvanex run wrote no journal: $(cat "$out/$1.log")"
}
start_run crashed 0
sleep 1.2
kill -9 "$pid"
wait "$pid" 2>/dev/null
start_run living 1
living=$pid

# Everything in the home but the living run's growing journal.
snapshot() {
    (cd "$home" && find . -type f ! -name "*-$living.journal" | sort | xargs md5sum)
}
snapshot >"$out/home-before"
grep -q 'journal$' "$out/home-before" || fail "no journal of the killed run in the home"

ran=0
skipped=0
failed=
# One test: its output in OUTPUT_DIR/NAME.log.
check() {
    name=$1
    shift
    "$@" >"$out/$name.log" 2>&1
    status=$?
    if [ "$status" -eq 77 ]; then
        echo "$name: skipped"
        skipped=$((skipped + 1))
        return
    fi
    if [ "$status" -ne 0 ]; then
        echo "$name: FAILED with $status under the foreign home:"
        tail -n 30 "$out/$name.log" | sed 's/^/    /'
        failed="$failed $name"
        return
    fi
    echo "$name: passed"
    ran=$((ran + 1))
}
check desktop_xvfb sh "$src/tests/e2e/desktop_xvfb.sh" "$exe" "$out/desktop-xvfb"
check gestures_xvfb sh "$src/tests/e2e/gestures_xvfb.sh" "$exe" "$out/gestures-xvfb"
check journal_window_xvfb sh "$src/tests/e2e/journal_window_xvfb.sh" "$exe" "$out/journal-window-xvfb"
if command -v python3 >/dev/null 2>&1; then
    check exchange_csv python3 "$src/tests/e2e/exchange_test.py" csv "$exe" "$src"
fi
ORVANEX_SOURCE_DIR=$src
export ORVANEX_SOURCE_DIR
for program in "$@"; do
    check "$(basename "$program")" "$program" --gtest_brief=1
done

[ -z "$failed" ] || fail "failed under the foreign home:$failed"
kill -0 "$living" 2>/dev/null || fail "the user's run ended during the tests: $(cat "$out/living.log")"
kill -9 "$living"
wait "$living" 2>/dev/null
snapshot >"$out/home-after"
diff -u "$out/home-before" "$out/home-after" || fail "the tests changed the home"
[ -z "$(ls -A "$home/run" | grep -v '^orvanex-instrument$')" ] ||
    fail "the tests wrote into the user's runtime folder: $(ls -A "$home/run")"
[ "$ran" -gt 0 ] || {
    echo "skipped: every test skipped"
    exit 77
}
echo "ok: $ran passed, $skipped skipped"
