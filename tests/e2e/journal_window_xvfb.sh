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

# The window is killed, never closed: a close would ask about the points.
app_stop_signal=KILL
. "$(dirname "$0")/xvfb_session.sh"
need_tools Xvfb xdotool
prepare_output
now() {
    date +%s.%N
}

start_xvfb
# The real clock, and ownership locks of this test only: other tests claim
# the simulator at the same time.
printf 'clock = real\nlock_dir = %s\n' "$out/locks" >"$out/sim.conf"
ORVANEX_SIMULATOR=$out/sim.conf
export ORVANEX_SIMULATOR
unset ORVANEX_DRIVER ORVANEX_INSTRUMENT ORVANEX_SCPI_DIALECTS
journals=$XDG_STATE_HOME/orvanex

"$exe" >"$out/app.log" 2>&1 &
app=$!
w=$(find_window '^Orvanex$' 20)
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
# The run began between the key and now.
began=$(now)
sleep 3

"$exe" recover --list >list-alive.txt 2>&1 || fail "recover --list: $(cat list-alive.txt)"
[ "$(wc -l <list-alive.txt)" -eq 1 ] || fail "not one journal listed: $(cat list-alive.txt)"
grep -q '  in use by a running program$' list-alive.txt ||
    fail "the living window's journal is offered: $(cat list-alive.txt)"
"$exe" recover --out held.orx >held.txt 2>&1
[ $? -eq 3 ] || fail "a held journal was recovered: $(cat held.txt)"
[ -e held.orx ] && fail "held.orx written from a held journal"

# The kill lies between these two, however late a loaded machine runs it.
killing=$(now)
kill -9 "$app"
wait "$app"
killed=$(now)
app=

"$exe" recover --list >list.txt 2>&1 || fail "recover --list: $(cat list.txt)"
grep -q ' points$' list.txt || fail "the journal is not offered after the kill: $(cat list.txt)"
"$exe" recover --out rec.orx >recover.txt 2>&1 || fail "recover: $(cat recover.txt)"
ls "$journals"/*.journal >/dev/null 2>&1 && fail "the journal stayed after its recovery"
"$exe" info --points rec.orx >points.txt 2>&1 || fail "info: $(cat points.txt)"

# The points follow the "Points:" line, one per line with the time first.
awk -v pressed="$pressed" -v began="$began" -v killing="$killing" -v killed="$killed" '
    started { t = $1 + 0
              if (t < k * 0.01 - 1e-6 || t > k * 0.01 + 1e-6) {
                  printf "point %d is at %s s, not at %.2f s\n", k, $1, k * 0.01; bad = 1; exit }
              last = t; k++; next }
    /^Points: / { started = 1; count = $2 + 0 }
    END { if (bad) exit 1
          if (!started || k == 0) { print "no points"; exit 1 }
          if (k != count) { printf "%d points of %d listed\n", k, count; exit 1 }
          # The run measured at least from the journal seen to the kill sent,
          # at most from the key to the kill done.
          shortest = killing - began; longest = killed - pressed
          printf "%d points up to %.2f s; the run lasted %.2f to %.2f s\n", k, last, shortest, longest
          if (last < shortest - 1.5) { print "more than a second lost"; exit 1 }
          if (last > longest + 0.2) { print "points after the kill"; exit 1 } }
' points.txt || fail "$(head -n 20 points.txt)"
echo "ok"
