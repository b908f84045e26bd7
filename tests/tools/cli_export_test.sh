#!/usr/bin/env bash
# The CLI's exports end to end: view --csv read back by Python's csv module against view --json;
# annotate on photos made here (ImageMagick, tagged with exiftool) and on a rendered scene, and
# the bad inputs it refuses without leaving a file behind.
set -euo pipefail
cli=$1 scene=$2
fails=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Gornergrat looking west on the shipped list, then a made-up list where one peak hides another
# and names need quoting.
gorner=(--lat 45.9833 --lon 7.7846 --height 3089 --az 265 --focal 28 --width 6000 --height-px 4000)
# Peak lists are ISO 8859-1: \xc4 is "Ä".
printf '1,Near "Big" One,,46.1,7.5,3000\n2,Far behind,,46.2,7.5,3100\n3,Pointe \xc4,,46.1,7.52,2500\n' \
  >"$tmp/peaks.dat"
made=(--db "$tmp/peaks.dat" --lat 46 --lon 7.5 --height 500 --az 0 --vis 0.1 --width 1000 --height-px 700)
for case in "gorner" "gorner --show-hidden" "made" "made --show-hidden"; do
  read -r name extra <<<"$case"
  declare -n words=$name
  "$cli" view "${words[@]}" $extra --csv >"$tmp/out.csv"
  "$cli" view "${words[@]}" $extra --json >"$tmp/out.json"
  width=$([ "$name" = gorner ] && echo 6000 || echo 1000)
  height=$([ "$name" = gorner ] && echo 4000 || echo 700)
  python3 - "$tmp/out.csv" "$tmp/out.json" "$width" "$height" "$case" <<'PY' || { echo "FAIL: view --csv ($case)"; fails=$((fails+1)); }
import csv, json, sys
raw = open(sys.argv[1], "rb").read()
assert raw.endswith(b"\r\n") and b"\n" not in raw.replace(b"\r\n", b""), "records end in CRLF"
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8", newline=""), strict=True))
peaks = json.load(open(sys.argv[2]))
width, height, case = float(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
assert rows[0] == ["name", "height m", "distance km", "azimuth °", "elevation °", "x px", "y px",
                   "hidden by a peak", "hidden by terrain", "marked"], rows[0]
rows = rows[1:]
# The table keeps the peaks within the photo's frame; view lists the whole field of view.
peaks = [p for p in peaks if 0 <= p["x"] + width / 2 <= width and 0 <= p["y"] + height / 2 <= height]
assert len(rows) == len(peaks) > 0, (len(rows), len(peaks))
for row, peak in zip(rows, peaks):
    assert len(row) == 10 and row[0] == peak["name"], (row, peak)
    assert float(row[1]) == peak["height"]
    assert abs(float(row[2]) - peak["distance_km"]) <= 0.005
    assert abs(float(row[3]) - peak["azimuth"]) <= 0.00005 and abs(float(row[4]) - peak["elevation"]) <= 0.00005
    assert abs(float(row[5]) - (peak["x"] + width / 2)) <= 0.05, (row, peak)
    assert abs(float(row[6]) - (peak["y"] + height / 2)) <= 0.05, (row, peak)
    assert row[7:] == ["yes" if peak["hidden"] else "no", "yes" if peak["terrain_hidden"] else "no", "no"]
names = [r[0] for r in rows]
places = [tuple(r[:2] + r[5:7]) for r in rows]
assert len(set(places)) == len(places), "each peak once"
if case.startswith("made"):
    want = ['Near "Big" One', "Pointe Ä"] + (["Far behind"] if "hidden" in case else [])
    assert sorted(names) == sorted(want), names
if case == "gorner":
    assert "Matterhorn" in names, names
PY
done
set +e; "$cli" view "${gorner[@]}" --csv --json >"$tmp/out" 2>"$tmp/err"; code=$?; set -e
[ "$code" = 2 ] && [ ! -s "$tmp/out" ] && grep -q "exclude each other" "$tmp/err" ||
  { echo "FAIL: --csv with --json"; fails=$((fails+1)); }

# expect STATUS OUT_PATTERN ERR_PATTERN ARGS...: exit status and a line of each stream ("" : empty).
expect() {
  local want=$1 out_pattern=$2 err_pattern=$3; shift 3
  set +e; "$cli" "$@" >"$tmp/out" 2>"$tmp/err"; local got=$?; set -e
  local problem=""
  [ "$got" = "$want" ] || problem="exited $got, want $want"
  if [ -z "$out_pattern" ]; then [ ! -s "$tmp/out" ] || problem="$problem; stdout not empty";
  else grep -Eq -- "$out_pattern" "$tmp/out" || problem="$problem; stdout lacks /$out_pattern/"; fi
  if [ -z "$err_pattern" ]; then [ ! -s "$tmp/err" ] || problem="$problem; stderr not empty";
  else grep -Eq -- "$err_pattern" "$tmp/err" || problem="$problem; stderr lacks /$err_pattern/"; fi
  if [ -n "$problem" ]; then
    echo "FAIL: tarnik-cli $*: ${problem#; }"; sed 's/^/  /' "$tmp/err"; fails=$((fails+1))
  fi
}
# photo FILE DIRECTION: a 640 × 480 photo on the Gornergrat, looking DIRECTION degrees.
photo() {
  convert -size 640x480 gradient:'#6a9be0'-'#3b4a38' "$1"
  exiftool -q -overwrite_original -GPSLatitude=45.9833 -GPSLatitudeRef=N -GPSLongitude=7.7846 \
    -GPSLongitudeRef=E -GPSAltitude=3089 -GPSAltitudeRef=0 -GPSImgDirection="$2" \
    -GPSImgDirectionRef=T -FocalLengthIn35mmFormat=28 "$1"
}
mkdir -p "$tmp/in/a" "$tmp/in/b" "$tmp/out1"
photo "$tmp/in/west.jpg" 265
photo "$tmp/in/a/same.jpg" 120
cp "$tmp/in/a/same.jpg" "$tmp/in/b/same.jpg"
cp "$tmp/in/west.jpg" "$tmp/in/-odd: name?.jpg"
printf 'not a photo' >"$tmp/in/text.jpg"
printf '1,Far away,,10,10,100\n' >"$tmp/far.dat"

expect 0 "^usage: tarnik-cli annotate PHOTO\.\.\. -o OUT" "" annotate --help
expect 0 "^  -o, --output OUT" "" annotate --help
expect 2 "" "missing --output" annotate "$tmp/in/west.jpg"
expect 2 "" "--align needs --dem" annotate "$tmp/in/west.jpg" -o "$tmp/out1/x.jpg" --align
expect 2 "" "--jobs must be" annotate "$tmp/in/west.jpg" -o "$tmp/out1/x.jpg" --jobs 0

# One photo: OUT is the file, at the photo's size, with its EXIF.
expect 0 "^$tmp/out1/west.jpg: 640 × 480 px, [0-9]+ peaks\$" "" \
  annotate "$tmp/in/west.jpg" -o "$tmp/out1/west.jpg"
[ "$(exiftool -s3 -GPSImgDirection -ImageSize "$tmp/out1/west.jpg" | paste -sd' ')" = "265 640x480" ] ||
  { echo "FAIL: the annotated photo keeps its EXIF and size"; fails=$((fails+1)); }
# Nothing of the list in view: written all the same, and said.
expect 0 ", 0 peaks\$" "No peaks are visible in the photo" \
  annotate "$tmp/in/a/same.jpg" -o "$tmp/out1/none.jpg" --db "$tmp/far.dat"

# Bad input: a message naming the file, status 1 and no file (nor temporary file) left behind.
mkdir "$tmp/out2"
expect 1 "" "cannot read $tmp/in/missing.jpg\$" annotate "$tmp/in/missing.jpg" -o "$tmp/out2/a.jpg"
expect 1 "" "text.jpg: not a JPEG file\$" annotate "$tmp/in/text.jpg" -o "$tmp/out2/a.jpg"
expect 1 "" "cannot write $tmp/no/such/dir/a.jpg: No such file or directory" \
  annotate "$tmp/in/west.jpg" -o "$tmp/no/such/dir/a.jpg"
expect 1 "" "would replace the photo" annotate "$tmp/in/west.jpg" -o "$tmp/in/../in/west.jpg"
expect 1 "" "same.jpg would both be written to $tmp/out2/same-annotated.jpg" \
  annotate "$tmp/in/a/same.jpg" "$tmp/in/b/same.jpg" -o "$tmp/out2"
[ -z "$(ls -A "$tmp/out2")" ] || { echo "FAIL: files left behind: $(ls -A "$tmp/out2")"; fails=$((fails+1)); }
# A directory as OUT takes the photo as NAME-annotated.jpg; a file in the way of one is no directory.
expect 0 "^$tmp/out2/west-annotated.jpg: 640 × 480 px" "" annotate "$tmp/in/west.jpg" -o "$tmp/out2"
expect 1 "" "cannot make the directory $tmp/in/west.jpg" \
  annotate "$tmp/in/a/same.jpg" "$tmp/in/b/same.jpg" -o "$tmp/in/west.jpg"

# Several photos: OUT is a directory (made when missing) of NAME-annotated.jpg with names made
# safe; a bad photo fails alone.
expect 1 "west-annotated.jpg: 640 × 480 px" "text.jpg: not a JPEG file" annotate --jobs 2 \
  "$tmp/in/west.jpg" "$tmp/in/a/same.jpg" "$tmp/in/-odd: name?.jpg" "$tmp/in/text.jpg" -o "$tmp/many"
[ "$(ls -A "$tmp/many" | sort | paste -sd'|')" = "-odd_ name_-annotated.jpg|same-annotated.jpg|west-annotated.jpg" ] ||
  { echo "FAIL: several photos: $(ls -A "$tmp/many")"; fails=$((fails+1)); }
cmp -s "$tmp/many/west-annotated.jpg" "$tmp/out1/west.jpg" ||
  { echo "FAIL: a photo annotated alone and among others differs"; fails=$((fails+1)); }

# --align: the rendered scene tagged 15° off is drawn with the view the terrain gives, which the
# written view comment holds.
"$scene" "$tmp/scene" >/dev/null
height=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["height"])' "$tmp/scene/truth.json")
cp "$tmp/scene/scene.jpg" "$tmp/in/scene.jpg"
exiftool -q -overwrite_original -GPSLatitude=46.5 -GPSLatitudeRef=N -GPSLongitude=7.5 \
  -GPSLongitudeRef=E -GPSAltitude="$height" -GPSAltitudeRef=0 -GPSImgDirection=265 \
  -GPSImgDirectionRef=T -FocalLengthIn35mmFormat=42 "$tmp/in/scene.jpg"
expect 0 "1600 × 1200 px" "Aligned to the terrain: heading 250.0" \
  annotate "$tmp/in/scene.jpg" --dem "$tmp/scene/tiles" --align -o "$tmp/aligned.jpg"
python3 - "$(exiftool -s3 -Comment "$tmp/aligned.jpg")" <<'PY' || { echo "FAIL: aligned view comment"; fails=$((fails+1)); }
import re, sys
fields = dict(re.findall(r"([a-z_0-9]+) (-?[0-9.]+)", sys.argv[1]))
assert abs(float(fields["direction"]) - 250) < 0.1 and abs(float(fields["nick"]) - 3) < 0.1, fields
assert abs(float(fields["tilt"]) - 1.5) < 0.1, fields
PY

[ $fails -eq 0 ] && echo "cli export: all checks passed"
exit $fails
