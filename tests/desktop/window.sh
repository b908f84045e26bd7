# Sourced by the desktop tests: the program under its own Xvfb, found by its window title and
# closed as a window manager would. The caller sets test_name (the prefix of its failure lines),
# probe, close_window and title; it may start a server of its own into `server`, name further
# files to show on a failure in `failure_logs`, and define fail_details to print more.

# A scratch directory; on exit the program, the server and Xvfb are stopped and it is removed.
work=$(mktemp -d)
xvfb="" app="" server="" failure_logs=""
stop_all() {
    local pid
    for pid in "$app" "$server" "$xvfb"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap stop_all EXIT

# fail MESSAGE: says what failed, shows the end of every program's output, and exits 1.
fail() {
    echo "$test_name: FAIL: $*" >&2
    local f
    for f in "$work"/out.* "$work"/err.* $failure_logs; do
        [ -f "$f" ] && { echo "--- $f" >&2; tail -20 "$f" >&2; }
    done
    if declare -F fail_details >/dev/null; then fail_details; fi
    exit 1
}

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
