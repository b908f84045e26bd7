# Sourced by the desktop tests: the program under its own Xvfb, found by its window title and
# closed as a window manager would. The caller sets probe, close_window, title and work (a
# scratch directory), and defines fail MESSAGE.

# Starts Xvfb, which picks a free display itself and writes its number to fd 3; sets xvfb and
# DISPLAY.
start_xvfb() {
    Xvfb -displayfd 3 -screen 0 1440x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -1 "$work/display")"
    unset WAYLAND_DISPLAY
}

# start NAME [ARGS...]: starts the program with output into $work/out.NAME and err.NAME; sets app
# and window.
start() {
    local name=$1
    shift
    "$probe" "$@" >"$work/out.$name" 2>"$work/err.$name" &
    app=$!
    window=""
    for _ in $(seq 300); do
        window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        kill -0 "$app" 2>/dev/null || fail "$name: the program ended before its window opened"
        sleep 0.1
    done
    [ -n "$window" ] || fail "$name: no window titled \"$title\""
}

# close NAME: closes the window as a window manager would; sets status to the program's exit
# status.
close() {
    local name=$1
    "$close_window" "$window" || fail "$name: cannot send the close request"
    status=""
    for _ in $(seq 200); do
        kill -0 "$app" 2>/dev/null || { status=0; wait "$app" || status=$?; break; }
        sleep 0.1
    done
    [ -n "$status" ] || fail "$name: the program kept running after its window closed"
    app=""
}
