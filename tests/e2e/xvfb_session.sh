# Shared by the scripts that drive the real window on an X server of their
# own; sourced after `exe` and `out` are set:
#
#   . "$(dirname "$0")/xvfb_session.sh"
#   need_tools Xvfb xdotool import     # exit 77 (skipped) when one is missing
#   prepare_output                     # a fresh $out, working in $out/work,
#                                      # XDG_* and HOME in $out, offscreen Qt
#   start_xvfb                         # DISPLAY and QT_QPA_PLATFORM=xcb set
#
# A script that starts the window keeps its pid in `app`; it is stopped with
# `app_stop_signal` (TERM unless the script says otherwise) when the script
# ends, and so is the X server.

xvfb=
app=
app_stop_signal=${app_stop_signal:-TERM}

fail() {
    echo "FAIL: $*"
    exit 1
}

need_tools() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
}

finish() {
    [ -n "$app" ] && kill -s "$app_stop_signal" "$app" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    wait 2>/dev/null
}
trap finish EXIT

# The program's state, configuration, locks and caches in $out, whatever the
# caller's environment holds: a journal or a window.conf of the user's own
# would change what the window shows. HOME too, for anything that reads it
# without asking XDG.
prepare_output() {
    rm -rf "$out"
    mkdir -p "$out/work" "$out/home" "$out/state" "$out/config" "$out/data" "$out/cache"
    mkdir -m 700 "$out/runtime"
    cd "$out/work" || exit 1
    HOME=$out/home
    XDG_STATE_HOME=$out/state
    XDG_CONFIG_HOME=$out/config
    XDG_DATA_HOME=$out/data
    XDG_CACHE_HOME=$out/cache
    XDG_RUNTIME_DIR=$out/runtime
    export HOME XDG_STATE_HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR
    unset XDG_CONFIG_DIRS XDG_DATA_DIRS ORVANEX_DRIVER ORVANEX_SIMULATOR DISPLAY WAYLAND_DISPLAY \
        ORVANEX_INSTRUMENT ORVANEX_SCPI_DIALECTS
    # Programs run before the X server starts have no display to find.
    QT_QPA_PLATFORM=offscreen
    export QT_QPA_PLATFORM
}

# A display number nobody uses, chosen by the server itself. The window's
# size and position of other starts stay out of this one.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$out/display" 2>"$out/xvfb.log" &
    xvfb=$!
    # Up to 20 s: a machine busy with the other tests starts it slowly.
    for _ in $(seq 400); do
        [ -s "$out/display" ] && break
        sleep 0.05
    done
    [ -s "$out/display" ] || fail "Xvfb did not start: $(cat "$out/xvfb.log")"
    DISPLAY=:$(head -n1 "$out/display")
    export DISPLAY
    export QT_QPA_PLATFORM=xcb
}

# The first visible window whose name matches the pattern, waited for up to
# the given seconds: Qt also makes an unmapped 1x1 window of the same name.
find_window() {
    timeout "$2" xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n1
}
