#!/usr/bin/env bash
# measure-startup.sh PROBE ONE_LINE CLOSE_WINDOW [STARTS]
# The desktop window's start-up figure: the desktop program's test build (PROBE) and a bare
# WebKitGTK window with a one-line page (ONE_LINE, tests/desktop/one_line_window.cpp) are started
# alternately, STARTS times each (default 10), under one Xvfb with the same scratch data
# directories. Each reports the time from its main() to the "Hill database: N peaks" line, noticed
# the same way in both; once the line is there the window is closed. Prints the medians and their
# ratio beside the budget (tarnik at most 1.2 times the bare window). A figure, not a test:
# `make bench` runs it after the page's figures. With TARNIK_TRACE_START=1 in the environment both
# programs report their start-up stages, and their medians follow, in milliseconds since main().
set -euo pipefail

tarnik=$1 one_line=$2 close_window=$3 starts=${4:-10}
budget=1.2
test_name="desktop start-up"
out="" err=""
. "$(dirname "$0")/window.sh"

start_xvfb
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"

# once NAME PROGRAM TITLE: starts PROGRAM (output into $work/out.NAME and err.NAME), waits for
# its line without touching the display meanwhile, closes its window and sets seconds to the time
# it reported.
once() {
    local name=$1 program=$2
    title=$3
    out="$work/out.$name" err="$work/err.$name"
    : >"$out"
    "$program" >"$out" 2>"$err" &
    app=$!
    for _ in $(seq 1200); do
        grep -q "^probe: after " "$out" && break
        kill -0 "$app" 2>/dev/null || fail "$program ended before its hill-database line"
        sleep 0.05
    done
    grep -q "^probe: Hill database: [0-9]* peaks" "$out" || fail "$program: no hill-database line"
    window=""
    for _ in $(seq 100); do
        window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1 || true)
        [ -n "$window" ] && break
        sleep 0.1
    done
    [ -n "$window" ] || fail "$program: no window titled \"$title\""
    close "$program"
    [ "$status" -eq 0 ] || fail "$program: exit status $status"
    # The page's processes end with the program's; let the machine settle before the next start.
    sleep 0.5
    seconds=$(sed -n 's/^probe: after \([0-9.]*\) s$/\1/p' "$out")
    [ -n "$seconds" ] || fail "$name: no time on its \"probe: after\" line"
}

tarnik_times=()
floor_times=()
for i in $(seq "$starts"); do
    once "tarnik.$i" "$tarnik" "tarnik — Photogrammetry for Mountain Images"
    tarnik_times+=("$seconds")
    once "floor.$i" "$one_line" "one line"
    floor_times+=("$seconds")
done

# stats SECONDS...: "median M ms (min A, max B)".
stats() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 * 1000 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
              printf "median %.1f ms (min %.1f, max %.1f)", m, v[1], v[NR] }'
}
median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
echo "desktop window from main() to hill database line, $starts starts each under Xvfb:" \
    "tarnik $(stats "${tarnik_times[@]}"), bare WebKitGTK window with a one-line page $(stats "${floor_times[@]}")"
# stages NAME: each traced stage's median time and range over NAME's starts, in order of its first
# start; a request's time is that of its first answer.
stages() {
    python3 - "$work"/err."$1".* <<'PYTHON'
import re, statistics, sys
times = {}
for name in sys.argv[1:]:
    seen = set()
    for line in open(name):
        match = re.match(r"start: \+([0-9.]+) ms (.*)", line)
        if match and match.group(2) not in seen:
            seen.add(match.group(2))
            times.setdefault(match.group(2), []).append(float(match.group(1)))
for stage, values in times.items():
    print(f"  {statistics.median(values):8.1f} ms ({min(values):.0f}–{max(values):.0f})  {stage}")
PYTHON
}
if [ -n "${TARNIK_TRACE_START:-}" ]; then
    echo "tarnik's stages, median (min–max) since main():"
    stages tarnik
    echo "the bare window's stages:"
    stages floor
fi
awk -v t="$(median "${tarnik_times[@]}")" -v f="$(median "${floor_times[@]}")" -v b="$budget" 'BEGIN {
    r = t / f
    printf "desktop start-up against a bare WebKitGTK window: %.2f× [budget ≤ %s×: %s]\n", r, b, (r <= b) ? "met" : "NOT MET"
}'
