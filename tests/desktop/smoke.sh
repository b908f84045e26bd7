#!/usr/bin/env bash
# smoke.sh PROBE CLOSE_WINDOW OUT_DIR [RUNS]
# Starts the desktop shell's test build (PROBE) under its own Xvfb RUNS times (default 2): finds
# the window by its title, waits for the page's "Hill database: N peaks" line, checks that the
# module compiles while streaming and that local storage kept the count of earlier runs, waits
# for a screenshot (into OUT_DIR) to show the page, closes the window as a window manager would
# (CLOSE_WINDOW) and requires exit status 0. Prints each run's time from start to the
# hill-database line, and their median.
set -euo pipefail

probe=$1 close_window=$2 out=$3 runs=${4:-2}
title="tarnik — Photogrammetry for Mountain Images"
mkdir -p "$out"
work=$(mktemp -d)
xvfb=""
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "smoke: FAIL: $*" >&2
    for f in "$work"/out.* "$work"/err.*; do [ -f "$f" ] && { echo "--- $f" >&2; tail -20 "$f" >&2; }; done
    exit 1
}

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1440x1000x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY
# Local storage and caches of these runs stay in the scratch directory.
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"

times=()
for run in $(seq "$runs"); do
    "$probe" >"$work/out.$run" 2>"$work/err.$run" &
    app=$!
    window=""
    for _ in $(seq 300); do
        window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        kill -0 "$app" 2>/dev/null || fail "run $run: the program ended before its window opened"
        sleep 0.1
    done
    [ -n "$window" ] || fail "run $run: no window titled \"$title\""
    for _ in $(seq 600); do
        grep -q "^probe: done" "$work/out.$run" && break
        kill -0 "$app" 2>/dev/null || fail "run $run: the program ended before the page reported"
        sleep 0.1
    done
    line=$(grep -m1 "^probe: Hill database: [0-9]* peaks" "$work/out.$run" || true)
    [ -n "$line" ] || fail "run $run: no hill-database line"
    grep -q "^probe: streaming compilation ok\$" "$work/out.$run" ||
        fail "run $run: the module does not compile while streaming"
    grep -q "^probe: local storage run $run\$" "$work/out.$run" ||
        fail "run $run: local storage did not keep the earlier runs"
    seconds=$(sed -n 's/^probe: after \([0-9.]*\) s$/\1/p' "$work/out.$run")
    times+=("$seconds")
    # The text reaches the screen a little after the page: an empty window has two colours
    # (background and the root around it); rendered text brings many anti-aliased shades.
    shot="$out/desktop-$run.png"
    for _ in $(seq 60); do
        import -window root "$shot"
        [ "$(convert "$shot" -format %k info:)" -gt 16 ] && break
        sleep 0.5
    done
    [ "$(convert "$shot" -format %k info:)" -gt 16 ] || fail "run $run: the window stayed empty"
    "$close_window" "$window" || fail "run $run: cannot send the close request"
    status=""
    for _ in $(seq 200); do
        kill -0 "$app" 2>/dev/null || { status=0; wait "$app" || status=$?; break; }
        sleep 0.1
    done
    [ -n "$status" ] || fail "run $run: the program kept running after its window closed"
    app=""
    [ "$status" -eq 0 ] || fail "run $run: exit status $status"
    echo "smoke: run $run: ${line#probe: } after $seconds s, window closed, exit status 0"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "smoke: start to hill-database line, median of $runs: $median s"
echo "smoke: screenshots in $out"
