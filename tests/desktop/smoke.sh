#!/usr/bin/env bash
# smoke.sh PROBE CLOSE_WINDOW OUT_DIR [RUNS]
# Starts the desktop program's test build (PROBE) as `tarnik PHOTO` under its own Xvfb RUNS times
# (default 2): finds the window by its title, waits for the page's "Hill database: N peaks" line,
# checks that the module compiles while streaming, that local storage kept the count of earlier
# runs and that the page's status line names the photo (shown upright), waits for a screenshot
# (into OUT_DIR) to show the page, closes the window as a window manager would (CLOSE_WINDOW) and
# requires exit status 0. Prints each run's time from start to the hill-database line, and their
# median. Then `tarnik MISSING`: the window opens with the load's message in the status line.
# Then once more without a photo (a screenshot of the first screen), killing the page's process
# (WebKitWebProcess): the window must reload the page; killed again, it must show its error page,
# and closing the window must end the program with status 1 and "error while running tarnik" on
# stderr.
set -euo pipefail

probe=$1 close_window=$2 out=$3 runs=${4:-2}
test_name=smoke
title="tarnik — Photogrammetry for Mountain Images"
mkdir -p "$out"
. "$(dirname "$0")/window.sh"

start_xvfb
# A photo stored rotated (EXIF orientation 6: left half red, right half blue as stored), named on
# the command line: upright it is 400 × 600 with red on top. Its name needs escaping in a URL.
photo="$work/rotated #6 ü.jpg"
convert -size 300x400 'xc:rgb(230,20,20)' -size 300x400 'xc:rgb(20,20,230)' +append "$photo"
exiftool -q -q -overwrite_original '-Orientation#=6' "$photo"
upright="probe: status rotated #6 ü.jpg — 400×600 px · no tarnik/EXIF viewpoint in this image · top-left red · bottom-right blue"

# Local storage and caches of these runs stay in the scratch directory.
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"

# wait_for NAME FILE PATTERN COUNT: until COUNT lines of FILE match PATTERN, while the program runs.
wait_for() {
    local name=$1 file=$2 pattern=$3 count=$4
    for _ in $(seq 600); do
        [ "$(grep -c -- "$pattern" "$file" || true)" -ge "$count" ] && return 0
        kill -0 "$app" 2>/dev/null || fail "$name: the program ended while waiting for /$pattern/"
        sleep 0.1
    done
    fail "$name: no /$pattern/ (×$count) in $(basename "$file")"
}

# A screenshot into SHOT once the screen shows more than the two colours of an empty window (the
# text reaches the screen a little after the page or widget reports).
screenshot() {
    local name=$1 shot=$2
    for _ in $(seq 60); do
        import -window root "$shot"
        [ "$(convert "$shot" -format %k info:)" -gt 16 ] && return 0
        sleep 0.5
    done
    fail "$name: the window stayed empty"
}

times=()
for run in $(seq "$runs"); do
    start "$run" "$photo"
    wait_for "run $run" "$work/out.$run" "^probe: done" 1
    line=$(grep -m1 "^probe: Hill database: [0-9]* peaks" "$work/out.$run" || true)
    [ -n "$line" ] || fail "run $run: no hill-database line"
    grep -q "^probe: streaming compilation ok\$" "$work/out.$run" ||
        fail "run $run: the module does not compile while streaming"
    grep -q "^probe: local storage run $run\$" "$work/out.$run" ||
        fail "run $run: local storage did not keep the earlier runs"
    grep -qxF "$upright" "$work/out.$run" ||
        fail "run $run: the photo is not shown upright: $(grep "^probe: status" "$work/out.$run" || true)"
    seconds=$(sed -n 's/^probe: after \([0-9.]*\) s$/\1/p' "$work/out.$run")
    times+=("$seconds")
    screenshot "run $run" "$out/desktop-$run.png"
    close "run $run"
    [ "$status" -eq 0 ] || fail "run $run: exit status $status"
    echo "smoke: run $run: ${line#probe: } after $seconds s, ${upright#probe: }, window closed, exit status 0"
done
median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }')
echo "smoke: start to hill-database line, median of $runs: $median s"

# A photo that cannot be read: the window opens all the same, with the load's message.
start missing "$work/missing.jpg"
wait_for missing "$work/out.missing" "^probe: done" 1
missing="probe: status Could not fetch opened/missing.jpg: opened/missing.jpg: HTTP 404"
grep -qxF "$missing" "$work/out.missing" ||
    fail "missing: $(grep "^probe: status" "$work/out.missing" || echo "no status line")"
grep -q "^tarnik: cannot read $work/missing.jpg: " "$work/err.missing" ||
    fail "missing: no \"cannot read\" line on stderr"
close missing
[ "$status" -eq 0 ] || fail "missing: exit status $status"
echo "smoke: missing photo: ${missing#probe: status }, window closed, exit status 0"

# The page's process is the program's child (WebKit's sandbox is off); the newest one is the
# current page's.
page_process() {
    pgrep -n -P "$app" -f '/WebKitWebProcess( |$)' || true
}
start crash
wait_for crash "$work/out.crash" "^probe: done" 1
screenshot crash "$out/desktop-first-screen.png"
first=$(page_process)
[ -n "$first" ] || fail "crash: no WebKitWebProcess under the program"
kill -KILL "$first"
wait_for crash "$work/err.crash" "^tarnik: the page's process crashed; reloading the page\$" 1
wait_for crash "$work/out.crash" "^probe: Hill database: [0-9]* peaks" 2
second=$(page_process)
[ -n "$second" ] && [ "$second" != "$first" ] || fail "crash: the page did not get a new process"
echo "smoke: crash: page process $first killed, the page reloaded in process $second"
kill -KILL "$second"
wait_for crash "$work/err.crash" "^tarnik: the page's process crashed again; showing the error page\$" 1
screenshot crash "$out/desktop-error-page.png"
close crash
[ "$status" -eq 1 ] || fail "crash: exit status $status after the error page, want 1"
grep -q "^error while running tarnik: the page's process crashed\$" "$work/err.crash" ||
    fail "crash: no \"error while running tarnik\" line on stderr"
echo "smoke: crash: killed again, error page shown, window closed, exit status 1"
echo "smoke: screenshots in $out"
