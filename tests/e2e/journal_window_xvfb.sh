#!/bin/sh
# The journal of a run in the real window under kill -9, on the simulated
# instrument's real clock: while the window lives its journal is listed as in
# use, and after the kill "orvanex recover" gives the schedule from its first
# point without a gap, up to at most one second before the kill.
#
#   journal_window_xvfb.sh ORVANEX [OUTPUT_DIR]
#
# The logs stay in OUTPUT_DIR. Exit 77 (skipped) without Xvfb or xdotool.
set -u
exe=$1
out=${2:-$(mktemp -d)}

for tool in Xvfb xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

rm -rf "$out"
mkdir -p "$out/work"
cd "$out/work" || exit 1

xvfb=
app=
finish() {
    [ -n "$app" ] && kill -9 "$app" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
}
trap finish EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
now() {
    date +%s.%N
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$out/display" ] && break
    sleep 0.05
done
[ -s "$out/display" ] || fail "Xvfb did not start: $(cat "$out/xvfb.log")"
DISPLAY=:$(head -n1 "$out/display")
export DISPLAY
export QT_QPA_PLATFORM=xcb
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$out/xdg}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
XDG_CONFIG_HOME=$out/config
XDG_STATE_HOME=$out/state
export XDG_CONFIG_HOME XDG_STATE_HOME
# The real clock, and ownership locks of this test only: other tests claim
# the simulator at the same time.
printf 'clock = real\nlock_dir = %s\n' "$out/locks" >"$out/sim.conf"
ORVANEX_SIMULATOR=$out/sim.conf
export ORVANEX_SIMULATOR
unset ORVANEX_DRIVER
journals=$XDG_STATE_HOME/orvanex

"$exe" >"$out/app.log" 2>&1 &
app=$!
w=$(timeout 20 xdotool search --sync --name '^Orvanex$' | head -n1)
[ -n "$w" ] || fail "no window: $(cat "$out/app.log")"
xdotool windowfocus --sync "$w"
sleep 0.5

# The default program: a 16 s sweep at 10 ms.
pressed=$(now)
xdotool key r
for _ in $(seq 200); do
    ls "$journals"/*.journal >/dev/null 2>&1 && break
    sleep 0.05
done
ls "$journals"/*.journal >/dev/null 2>&1 || fail "r started no run with a journal: $(cat "$out/app.log")"
sleep 3

"$exe" recover --list >list-alive.txt 2>&1 || fail "recover --list: $(cat list-alive.txt)"
[ "$(wc -l <list-alive.txt)" -eq 1 ] || fail "not one journal listed: $(cat list-alive.txt)"
grep -q '  in use by a running program$' list-alive.txt ||
    fail "the living window's journal is offered: $(cat list-alive.txt)"
"$exe" recover --out held.orx >held.txt 2>&1
[ $? -eq 3 ] || fail "a held journal was recovered: $(cat held.txt)"
[ -e held.orx ] && fail "held.orx written from a held journal"

killed=$(now)
kill -9 "$app"
wait "$app"
app=

"$exe" recover --list >list.txt 2>&1 || fail "recover --list: $(cat list.txt)"
grep -q ' points$' list.txt || fail "the journal is not offered after the kill: $(cat list.txt)"
"$exe" recover --out rec.orx >recover.txt 2>&1 || fail "recover: $(cat recover.txt)"
ls "$journals"/*.journal >/dev/null 2>&1 && fail "the journal stayed after its recovery"
"$exe" info --points rec.orx >points.txt 2>&1 || fail "info: $(cat points.txt)"

# The points follow the "Points:" line, one per line with the time first.
awk -v pressed="$pressed" -v killed="$killed" '
    started { t = $1 + 0
              if (t < k * 0.01 - 1e-6 || t > k * 0.01 + 1e-6) {
                  printf "point %d is at %s s, not at %.2f s\n", k, $1, k * 0.01; bad = 1; exit }
              last = t; k++; next }
    /^Points: / { started = 1; count = $2 + 0 }
    END { if (bad) exit 1
          if (!started || k == 0) { print "no points"; exit 1 }
          if (k != count) { printf "%d points of %d listed\n", k, count; exit 1 }
          elapsed = killed - pressed
          printf "%d points up to %.2f s; %.2f s from r to the kill\n", k, last, elapsed
          if (last < elapsed - 1.5) { print "more than a second lost"; exit 1 }
          if (last > elapsed + 0.2) { print "points after the kill"; exit 1 } }
' points.txt || fail "$(head -n 20 points.txt)"
echo "ok"
