#!/bin/sh
# The graph's gestures against the real window on an X server of its own:
# a measured file opened from the command line, a click and a Ctrl + click
# read-out, the arrows, a right-button zoom (also one released outside the
# window) and the double click back, after which the picture is
# pixel-identical to the one before the zoom; the arrows after a resize.
#
#   gestures_xvfb.sh ORVANEX [OUTPUT_DIR]
#
# The pictures stay in OUTPUT_DIR. Exit 77 (skipped) without Xvfb, xdotool
# or ImageMagick.
set -u
exe=$1
out=${2:-$(mktemp -d)}

. "$(dirname "$0")/xvfb_session.sh"
need_tools Xvfb xdotool import compare
prepare_output

# A measurement of 1000 points on the simulated instrument.
"$exe" run --program "Linear (-400,400,400);" --period 2 --out measured.orx 2>run.log ||
    fail "the measurement run failed: $(cat run.log)"

start_xvfb

"$exe" measured.orx >app.log 2>&1 &
app=$!
w=$(find_window '^Orvanex - \[measured.orx\]$' 20)
[ -n "$w" ] || fail "no window titled with the file: $(cat app.log)"
xdotool windowfocus --sync "$w"
sleep 1

shot() {
    sleep 0.4
    import -window root "$out/$1.png"
}
# Number of pixels that differ between two pictures.
differ() {
    compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1 | cut -d' ' -f1
}
at() { # window-relative position (the menu bar is above the client area)
    xdotool mousemove --window "$w" "$1" "$2"
}

shot opened
at 400 330
xdotool click 1
shot readout
[ "$(differ opened readout)" != 0 ] || fail "a click inside the plot changed nothing"

at 700 330
xdotool keydown ctrl click 1 keyup ctrl
shot slope
[ "$(differ readout slope)" != 0 ] || fail "a Ctrl + click changed nothing"

xdotool key Right
shot stepped
[ "$(differ slope stepped)" != 0 ] || fail "the Right arrow changed nothing"

at 250 200
xdotool mousedown 3
at 500 400
at 800 550
shot band
xdotool mouseup 3
shot zoomed
[ "$(differ opened zoomed)" != 0 ] || fail "the zoom changed nothing"

at 500 400
xdotool click --repeat 2 --delay 80 1
shot restored
n=$(differ opened restored)
[ "$n" = 0 ] || fail "after the double click $n pixels differ from the picture before the zoom"

# Released outside the window: the band stops at the frame and the zoom holds.
at 300 250
xdotool mousedown 3
at 700 500
xdotool mousemove 1270 790
xdotool mouseup 3
shot outside
[ "$(differ opened outside)" != 0 ] || fail "a drag released outside the window did not zoom"
at 500 400
xdotool click --repeat 2 --delay 80 1
shot restored-again
n=$(differ opened restored-again)
[ "$n" = 0 ] || fail "after the second double click $n pixels differ"

# A change of size redraws the graph without the cross; the arrow brings it
# back on the next point, without another click.
at 400 330
xdotool click 1
xdotool windowsize "$w" 900 600
sleep 1
shot resized
xdotool key Right
shot resized-stepped
[ "$(differ resized resized-stepped)" != 0 ] || fail "after a resize the Right arrow changed nothing"

kill -0 "$app" 2>/dev/null || fail "the program ended: $(cat app.log)"
echo "passed; pictures in $out"
