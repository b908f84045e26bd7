#!/usr/bin/env bash
# export.sh PROBE CLOSE_WINDOW OUT_DIR
# The desktop window's downloads: started as `tarnik PHOTO` with a photo taken on the Gornergrat
# (tests/desktop/export-probe.js presses the buttons), the peak list exported twice and the
# annotated photo once must land in the user's download directory (XDG user dirs), the second
# list beside the first as "NAME-peaks (2).csv", the photo with its view comment and its colours;
# "Copy link", clicked with the pointer (xdotool), must either copy or show the link. The window
# is closed as a window manager would and must exit with status 0.
set -euo pipefail

probe=$1 close_window=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
test_name=export
title="tarnik — Photogrammetry for Mountain Images"
mkdir -p "$out"
. "$here/window.sh"
fail_details() { ls -l "$work/downloads" >&2 2>/dev/null || true; }

export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
mkdir -p "$work/config"
echo "XDG_DOWNLOAD_DIR=\"$work/downloads\"" >"$work/config/user-dirs.dirs"
export TARNIK_PROBE_SCRIPT="$here/export-probe.js"

photo="$work/Gornergrat west.jpg"
convert -size 600x400 'gradient:rgb(120,160,235)-rgb(70,120,60)' "$photo"
exiftool -q -q -overwrite_original -GPSLatitude=45.9833 -GPSLatitudeRef=N -GPSLongitude=7.7846 \
    -GPSLongitudeRef=E -GPSAltitude=3089 '-GPSAltitudeRef#=0' -GPSImgDirection=265 \
    -GPSImgDirectionRef=T -FocalLengthIn35mmFormat=28 "$photo"

start_xvfb
start export "$photo"
# "Copy link" is clicked for real, where the probe says the button is.
for _ in $(seq 600); do
    at=$(sed -n 's/.*probe: copy link at \([0-9]*\) \([0-9]*\).*/\1 \2/p' "$work/err.export" | head -1)
    [ -n "$at" ] && break
    kill -0 "$app" 2>/dev/null || fail "the program ended before the probe was done"
    sleep 0.1
done
[ -n "$at" ] || fail "the probe did not say where \"Copy link\" is"
read -r x y <<<"$at"
xdotool mousemove --window "$window" "$x" "$y" click 1
for _ in $(seq 600); do
    grep -q "^probe: done" "$work/out.export" && break
    kill -0 "$app" 2>/dev/null || fail "the program ended before the probe was done"
    sleep 0.1
done
grep -q "^probe: done" "$work/out.export" || fail "the probe did not finish"
downloads="$work/downloads"
for name in "Gornergrat west-peaks.csv" "Gornergrat west-peaks (2).csv" "Gornergrat west-annotated.jpg"; do
    for _ in $(seq 100); do [ -s "$downloads/$name" ] && break; sleep 0.1; done
    [ -s "$downloads/$name" ] || fail "no $name in the download directory"
    grep -qF "tarnik: saved $downloads/$name" "$work/err.export" || fail "no \"saved\" line for $name"
done
head -1 "$downloads/Gornergrat west-peaks.csv" | grep -q "^name,height m," || fail "the peak list has no header"
cmp -s "$downloads/Gornergrat west-peaks.csv" "$downloads/Gornergrat west-peaks (2).csv" ||
    fail "the two peak lists differ"
exiftool -s3 -Comment "$downloads/Gornergrat west-annotated.jpg" | grep -q "^tarnik: longitude 7.7846" ||
    fail "the exported photo has no view comment"
size=$(identify -format "%wx%h" "$downloads/Gornergrat west-annotated.jpg")
[ "$size" = "600x400" ] || fail "the exported photo is $size, not 600x400"
# The sky at the top stays blue (red and blue swapped would make it orange).
read -r red blue <<<"$(convert "$downloads/Gornergrat west-annotated.jpg" -crop 600x8+0+0 \
    -resize '1x1!' -format "%[fx:int(255*r)] %[fx:int(255*b)]" info:)"
[ "$blue" -gt $((red + 60)) ] || fail "the exported sky is not blue: red $red, blue $blue"
grep -q "^probe: export Exported Gornergrat west-annotated.jpg (browser download)\.$" "$work/out.export" ||
    fail "no export line for the photo"
clipboard=$(grep -m1 "^probe: real click export \(Link copied\|The browser did not let\)" "$work/out.export" || true)
[ -n "$clipboard" ] || fail "Copy link said nothing after a real click: $(grep "click export" "$work/out.export" || true)"
if [[ "$clipboard" == *"did not let"* ]]; then
    grep -q "^probe: link field tarnik://localhost/index.html?.*lat=45.98" "$work/out.export" ||
        fail "the clipboard refused and no link was shown"
fi
close export
[ "$status" -eq 0 ] || fail "exit status $status"
echo "export: the peak list twice and the photo went to the download directory: $(ls "$downloads" | tr '\n' ';')"
echo "export: the exported sky is red $red, blue $blue"
echo "export: Copy link clicked: ${clipboard#probe: real click export }"
