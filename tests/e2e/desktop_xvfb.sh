#!/bin/sh
# The window on an X server of its own, driven by xdotool as a user's keys:
# Ctrl+O shows the Open dialog, Ctrl+Q leaves, and the size and position the
# window had at exit come back at the next start (kept in the configuration
# folder, not in orvanex.ini). A dropped file is tested offscreen
# (app_desktop_qt_test): xdotool has no drag and drop between programs.
#
#   desktop_xvfb.sh ORVANEX [OUTPUT_DIR]
#
# The pictures stay in OUTPUT_DIR. Exit 77 (skipped) without Xvfb, xdotool
# or ImageMagick.
set -u
exe=$1
out=${2:-$(mktemp -d)}

. "$(dirname "$0")/xvfb_session.sh"
need_tools Xvfb xdotool import
prepare_output
start_xvfb

start() {
    "$exe" >>"$out/app.log" 2>&1 &
    app=$!
    w=$(find_window '^Orvanex$' 20)
    [ -n "$w" ] || fail "no window: $(cat "$out/app.log")"
    xdotool windowfocus --sync "$w"
    sleep 0.5
}
# "X,Y WxH" of the window.
placement() {
    xdotool getwindowgeometry "$w" |
        awk '/Position/ {split($2, p, ","); pos = p[1] "," p[2]} /Geometry/ {print pos, $2}'
}
leave() {
    xdotool windowfocus --sync "$w"
    xdotool key ctrl+q
    for _ in $(seq 100); do
        kill -0 "$app" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$app" 2>/dev/null && fail "Ctrl+Q did not end the program"
    wait "$app"
    status=$?
    app=
    [ "$status" -eq 0 ] || fail "the program ended with $status: $(cat "$out/app.log")"
}

start
[ "$(placement)" = "0,0 1000x680" ] || fail "the first start is not at its first size: $(placement)"

# HACKING's recipe finds this window and no other.
recipe=$(sed -n 's/^ *w=\$(\(xdotool search .*\))$/\1/p' "$(dirname "$0")/../../HACKING.md")
[ -n "$recipe" ] || fail "no xdotool search line in HACKING.md"
found=$(timeout 10 sh -c "$recipe")
[ "$found" = "$w" ] || fail "HACKING's \"$recipe\" gives \"$found\", not the window $w"

xdotool key ctrl+o
d=$(find_window '^Open$' 10)
[ -n "$d" ] || fail "Ctrl+O showed no Open dialog"
import -window root "$out/ctrl-o.png"
xdotool key Escape
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 || break
    sleep 0.05
done
xdotool search --onlyvisible --name '^Open$' >/dev/null 2>&1 && fail "Escape left the Open dialog open"

xdotool windowsize "$w" 820 560
xdotool windowmove "$w" 60 40
sleep 0.5
placed=$(placement)
[ "$placed" = "60,40 820x560" ] || fail "the window was not moved: $placed"
leave
[ -s "$XDG_CONFIG_HOME/orvanex/window.conf" ] || fail "nothing kept in $XDG_CONFIG_HOME/orvanex"
[ -e orvanex.ini ] && fail "the placement went to orvanex.ini"

start
import -window root "$out/restored.png"
[ "$(placement)" = "$placed" ] || fail "the second start is at $(placement), not $placed"
leave
echo "ok"
