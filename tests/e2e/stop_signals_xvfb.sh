#!/bin/sh
# The end of a session (SIGTERM, SIGHUP) against the real window on an X
# server of its own: during a run, and with unsaved points while the window
# asks "Data not saved. Save the file?", the window quits at once without an
# answer, the measurement stays in its journal, and the next start offers it.
#
#   stop_signals_xvfb.sh ORVANEX [OUTPUT_DIR]
#
# The logs and pictures stay in OUTPUT_DIR. Exit 77 (skipped) without Xvfb,
# xdotool or ImageMagick.
set -u
exe=$1
out=${2:-$(mktemp -d)}

# Ended by kill -9 when a failure leaves it running: a TERM is what is tested.
app_stop_signal=KILL
. "$(dirname "$0")/xvfb_session.sh"
need_tools Xvfb xdotool import
prepare_output
start_xvfb
XDG_STATE_HOME=$out/state
export XDG_STATE_HOME
printf 'clock = real\nlock_dir = %s\n' "$out/locks" >"$out/sim.conf"
ORVANEX_SIMULATOR=$out/sim.conf
export ORVANEX_SIMULATOR
unset ORVANEX_DRIVER ORVANEX_INSTRUMENT ORVANEX_SCPI_DIALECTS
# A window manager gives the dialogs the focus, as on a desktop.
if command -v openbox >/dev/null 2>&1; then
    openbox >"$out/openbox.log" 2>&1 &
    sleep 0.5
fi

start() {
    "$exe" >>"$out/app.log" 2>&1 &
    app=$!
    w=$(timeout 20 xdotool search --sync --onlyvisible --name '^Orvanex$' | head -n1)
    [ -n "$w" ] || fail "no window: $(cat "$out/app.log")"
}
# Waits until the journal is listed with `what` ("in use", or " points").
listed() {
    for _ in $(seq 200); do
        "$exe" recover --list >list.txt 2>&1
        grep -q "$1" list.txt && return 0
        sleep 0.05
    done
    fail "the journal is not listed with \"$1\": $(cat list.txt)"
}
# Sends `signal` and waits for the window to go: ten seconds at most.
ends_on() {
    kill -s "$1" "$app"
    for _ in $(seq 100); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app" 2>/dev/null && fail "the window is still there after SIG$1"
    wait "$app"
    status=$?
    app=
    [ "$status" -eq 0 ] || fail "the window ended with status $status: $(cat "$out/app.log")"
}
# The main window and a question of the same caption on the screen.
asking() {
    [ "$(xdotool search --onlyvisible --name '^Orvanex$' | wc -l)" -ge 2 ] || fail "$1"
}
points() {
    sed -n 's/.* with \([0-9]*\) points.*/\1/p; s/.* \([0-9]*\) points$/\1/p' list.txt | head -n1
}

# 1. During a run (the default program: 16 s at 10 ms).
start
xdotool windowfocus --sync "$w"
sleep 0.5
xdotool key r
listed 'in use by a running program'
sleep 1.5
ends_on TERM
listed ' points$'
n=$(points)
[ -n "$n" ] && [ "$n" -gt 20 ] || fail "the stopped run kept no points: $(cat list.txt)"

# 2. The next start offers it; Yes loads it, unsaved. New asks about it, and
#    the end of the session ends the question too.
start
listed 'in use by a running program'
sleep 1
import -window root "$out/offered.png"
asking "the journal is not offered"
xdotool key y
sleep 1
xdotool windowfocus --sync "$w"
xdotool key ctrl+n
sleep 1
import -window root "$out/asking.png"
asking "New did not ask about the unsaved points"
ends_on HUP
listed ' points$'
[ "$(points)" = "$n" ] || fail "the journal changed: $n points before, now $(cat list.txt)"

# 3. Offered once more; the journal is still whole after a TERM to the offer.
start
listed 'in use by a running program'
ends_on TERM
listed ' points$'
[ "$(points)" = "$n" ] || fail "the journal changed: $n points before, now $(cat list.txt)"
echo "ok: $n points kept through three ends of the session"
