# Shared by the scripts that drive the real window on an X server of their
# own; sourced after `exe` and `out` are set:
#
#   . "$(dirname "$0")/xvfb_session.sh"
#   need_tools Xvfb xdotool import     # exit 77 (skipped) when one is missing
#   prepare_output                     # a fresh $out, working in $out/work
#   start_xvfb                         # DISPLAY, QT_QPA_PLATFORM, XDG_* set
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

prepare_output() {
    rm -rf "$out"
    mkdir -p "$out/work"
    cd "$out/work" || exit 1
}

# A display number nobody uses, chosen by the server itself. The window's
# size and position of other starts stay out of this one.
start_xvfb() {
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
    export XDG_CONFIG_HOME
}
