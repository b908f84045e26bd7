#!/usr/bin/env bash
# The developer CLI end to end: exit codes, counts on the shipped list, and well-formed JSON.
set -euo pipefail
cli=$1 root=$2
fails=0
expect_exit() {
  local want=$1; shift
  set +e; "$cli" "$@" >/dev/null 2>&1; local got=$?; set -e
  if [ "$got" != "$want" ]; then echo "FAIL: tarnik-cli $* exited $got, want $want"; fails=$((fails+1)); fi
}
# Conventions: help on stdout with status 0; a mistake gives the usage on stderr with status 2.
# expect_streams STATUS STDOUT_PATTERN STDERR_PATTERN ARGS...: "" means the stream stays empty.
expect_streams() {
  local want=$1 out_pattern=$2 err_pattern=$3; shift 3
  local out err got
  out=$(mktemp) err=$(mktemp)
  set +e; "$cli" "$@" >"$out" 2>"$err"; got=$?; set -e
  local problem=""
  [ "$got" = "$want" ] || problem="exited $got, want $want"
  if [ -z "$out_pattern" ]; then [ ! -s "$out" ] || problem="$problem; stdout not empty";
  else grep -Eq -- "$out_pattern" "$out" || problem="$problem; stdout lacks /$out_pattern/"; fi
  if [ -z "$err_pattern" ]; then [ ! -s "$err" ] || problem="$problem; stderr not empty";
  else grep -Eq -- "$err_pattern" "$err" || problem="$problem; stderr lacks /$err_pattern/"; fi
  rm -f "$out" "$err"
  if [ -n "$problem" ]; then echo "FAIL: tarnik-cli $*: ${problem#; }"; fails=$((fails+1)); fi
}
top_usage='^usage: tarnik-cli COMMAND'
for words in --help -h help; do expect_streams 0 "$top_usage" "" $words; done
for command in peaks view meta gpx; do
  expect_streams 0 "^usage: tarnik-cli $command" "" "$command" --help
  expect_streams 0 "^  -h, --help" "" "$command" -h
  expect_streams 0 "^usage: tarnik-cli $command" "" help "$command"
  expect_streams 2 "" "^usage: tarnik-cli $command" "$command" --no-such-option
done
expect_streams 0 "--db FILE +peak list" "" view --help
expect_streams 0 "--apply WIDTHxHEIGHT" "" meta --lat 1 --help
expect_streams 2 "" "$top_usage" bogus
expect_streams 2 "" "$top_usage" --bogus
expect_streams 2 "" "$top_usage"
expect_streams 2 "" "$top_usage" help bogus
expect_streams 2 "" "^usage: tarnik-cli peaks FILE" peaks a.dat b.dat
expect_streams 2 "" "needs a value" view --lat 46 --lon 7 --height 1 --az
version=$(sed -n 's/^project(tarnik VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
expect_streams 0 "^tarnik-cli $version\$" "" --version
# --name=VALUE is the same option as --name VALUE.
[ "$("$cli" view --lat=45.9833 --lon 7.7846 --height=3089 --az 265 --focal 28 | wc -l)" -gt 10 ] ||
  { echo "FAIL: --name=VALUE"; fails=$((fails+1)); }

expect_exit 2
expect_exit 2 bogus
expect_exit 2 peaks
expect_exit 2 view --lat 46
expect_exit 2 view --lat x --lon 7 --height 1 --az 0
expect_exit 2 view --lat 46 --lon 7 --height 1 --az 0 --nope
expect_exit 1 peaks /nonexistent/list.dat
expect_exit 1 view --lat 46 --lon 7 --height 1 --az 0 --db /nonexistent/list.dat

[ "$("$cli" peaks "$root/web/tarnik.dat.gz" | head -1)" = "records 9316" ] || { echo "FAIL: record count"; fails=$((fails+1)); }
# A photo or a track is no peak list: refused with the reason, by peaks and by --db alike.
photo=$root/tests/fixtures/metadata/plain.jpg track=$root/tests/fixtures/gpx/hike.gpx
expect_streams 1 "" "^tarnik-cli: .*plain.jpg: not a peak list \(binary data\)\$" peaks "$photo"
expect_streams 1 "" "^tarnik-cli: .*hike.gpx: not a peak list \([0-9]+ of [0-9]+ lines are records\)\$" peaks "$track"
expect_streams 1 "" "^tarnik-cli: .*plain.jpg: not a peak list \(binary data\)\$" \
  view --lat 46 --lon 7 --height 1 --az 0 --db "$photo"

# A peak list that would unpack to 300 MiB stops at the bound: one compressed mebibyte of line
# feeds, repeated (each piece ends on a byte boundary with an empty dictionary).
bomb=$(mktemp --suffix=.dat.gz)
python3 - "$bomb" <<'PY'
import struct, sys, zlib
chunk, count = b"\n" * (1 << 20), 300
packer = zlib.compressobj(9, zlib.DEFLATED, -15)
piece = packer.compress(chunk) + packer.flush(zlib.Z_FULL_FLUSH)
crc = 0
for _ in range(count):
    crc = zlib.crc32(chunk, crc)
end = zlib.compressobj(9, zlib.DEFLATED, -15).flush(zlib.Z_FINISH)
with open(sys.argv[1], "wb") as out:
    out.write(b"\x1f\x8b\x08\0\0\0\0\0\0\xff" + piece * count + end)
    out.write(struct.pack("<II", crc, (count << 20) & 0xFFFFFFFF))
PY
expect_streams 1 "" "^tarnik-cli: gunzip: unpacks to more than 256 MiB\$" peaks "$bomb"
rm -f "$bomb"

# Gornergrat looking west: the Matterhorn, about 10 km away at about 265.5°, is in the list.
json=$("$cli" view --lat 45.9833 --lon 7.7846 --height 3089 --az 265 --focal 28 --width 6000 --height-px 4000 --json)
python3 - "$json" <<'PY' || fails=$((fails+1))
import json, sys
peaks = json.loads(sys.argv[1])
assert len(peaks) > 10, len(peaks)
assert set(peaks[0]) == {"name", "height", "azimuth", "elevation", "distance_km", "x", "y", "hidden",
                         "terrain_hidden"}
xs = [p["x"] for p in peaks]
assert xs == sorted(xs)
m = next(p for p in peaks if p["name"] == "Matterhorn")
assert abs(m["azimuth"] - 265.5) < 0.5 and abs(m["distance_km"] - 9.9) < 0.3, m
PY
expect_exit 2 meta
expect_exit 2 meta "$root/tests/fixtures/metadata/plain.jpg" --apply 6000
expect_exit 1 meta /nonexistent/photo.jpg

# EXIF in a HEIF container, every reference flipped; applied to a 6000 × 4000 photo.
json=$("$cli" meta "$root/tests/fixtures/metadata/flipped.heic" --apply 6000x4000 --json)
python3 - "$json" <<'PY' || fails=$((fails+1))
import json, sys
meta = json.loads(sys.argv[1])
assert set(meta) == {"longitude", "latitude", "height", "direction", "nick", "tilt", "k0", "k1", "x0",
                     "focal_length", "focal_length_35mm", "projection_type", "make", "model",
                     "from_comment", "view"}, meta
assert abs(meta["longitude"] + 13.32) < 1e-9 and meta["latitude"] == -47.5 and meta["height"] == -512
assert abs(meta["direction"] - 92.4) < 1e-9 and meta["focal_length_35mm"] == 0 and meta["nick"] is None
assert meta["make"] == "ACME" and meta["model"] == "X 100" and meta["from_comment"] is False
view = meta["view"]
assert abs(view["scale"] - 6000 * 35 / 36) < 1e-9 and view["result"] is False, view
assert view["latitude"] == -47.5 and abs(view["c_view"] - 92.4) < 1e-9 and view["c_pitch"] == 0, view
PY
expect_exit 2 gpx
expect_exit 1 gpx /nonexistent/track.gpx

# A repeated position is dropped; an ele inside extensions is not the point's.
json=$("$cli" gpx "$root/tests/fixtures/gpx/hike.gpx" --json)
python3 - "$json" <<'PY' || fails=$((fails+1))
import json, sys
track = json.loads(sys.argv[1])
assert set(track) == {"points", "first", "last", "length_m", "times"}, track
def near(got, want):
    return all(abs(g - w) < 1e-9 for g, w in zip(got, want))
assert track["points"] == 4 and near(track["first"], [45.9833, 7.7846, 3089]), track
assert near(track["last"], [45.975, 7.765, 2815.5]), track
from math import asin, cos, radians, sin, sqrt
path = [(45.9833, 7.7846), (45.9801, 7.7790), (45.9772, 7.7701), (45.9750, 7.7650)]
def ground(a, b):
    h = sin(radians(b[0] - a[0]) / 2) ** 2 + cos(radians(a[0])) * cos(radians(b[0])) * sin(radians(b[1] - a[1]) / 2) ** 2
    return 2 * 6371000.785 * asin(sqrt(h))
assert abs(track["length_m"] - sum(ground(a, b) for a, b in zip(path, path[1:]))) < 1e-6, track
assert track["times"] is None, track
PY
# Times: a point written in another zone and one out of order still give the earliest and latest.
timed=$(mktemp)
printf '%s' '<gpx><trk><trkseg><trkpt lat="1" lon="2"><time>2024-07-14T10:00:00+02:00</time></trkpt>' \
  '<trkpt lat="1.001" lon="2"><time>2024-07-14T07:59:30Z</time></trkpt><trkpt lat="1.002" lon="2"/>' \
  '</trkseg></trk></gpx>' >"$timed"
json=$("$cli" gpx "$timed" --json)
rm -f "$timed"
python3 - "$json" <<'PY' || fails=$((fails+1))
import json, sys
track = json.loads(sys.argv[1])
assert track["times"] == ["2024-07-14 07:59:30", "2024-07-14 08:00:00"], track
PY
bad=$(mktemp)
printf '<gpx><trk></gpx>' >"$bad"
set +e; json=$("$cli" gpx "$bad" --json 2>/dev/null); code=$?; set -e
rm -f "$bad"
python3 - "$json" "$code" <<'PY' || fails=$((fails+1))
import json, sys
assert sys.argv[2] == "1", sys.argv[2]
assert json.loads(sys.argv[1]) == {"error": "mismatched tag at line 1, column 13"}, sys.argv[1]
PY
# Terrain: a ridge 5.56 km north of 46.5° N 7.5° E, crest 1500 m on post row 46.55°, over a 500 m
# plain; a summit behind it well below the crest's angle and one far above it.
dem=$(mktemp -d)
python3 - "$dem" <<'PY'
import array, sys, zipfile
rows = array.array("h")
for r in range(1201):
    off = abs(46.55 - (47 - r / 1200)) * 111195.0  # metres from the crest
    rows.extend([round(500 + 1000 * max(0.0, 1 - off / 1000))] * 1201)
rows.byteswap()  # big-endian posts
with zipfile.ZipFile(sys.argv[1] + "/N46E007.hgt.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("N46E007.hgt", rows.tobytes())
open(sys.argv[1] + "/README.txt", "w").write("not a tile\n")
open(sys.argv[1] + "/N47E007.hgt", "wb").write(b"\0" * 10)
with open(sys.argv[1] + "/peaks.dat", "w") as f:
    f.write("1,BEHIND,,46.65,7.5,2000\n2,ABOVE,,46.65,7.52,5000\n")
PY
for command in horizon; do
  expect_streams 0 "^usage: tarnik-cli $command" "" "$command" --help
  expect_streams 2 "" "^usage: tarnik-cli $command" "$command" --no-such-option
done
expect_streams 0 "--az FROM TO +azimuths" "" horizon --help
expect_streams 0 "--dem DIR +elevation tiles" "" view --help
here=(--lat 46.5 --lon 7.5 --height 600)
expect_streams 2 "" "missing --dem" horizon "${here[@]}"
expect_streams 2 "" "option --az needs FROM TO" horizon --dem "$dem" "${here[@]}" --az 10
expect_streams 2 "" "option --az takes FROM TO" horizon --dem "$dem" "${here[@]}" --az=10
expect_streams 2 "" "--az expects numbers, got 'x'" horizon --dem "$dem" "${here[@]}" --az 1 x
expect_streams 2 "" "--step must be above 0" horizon --dem "$dem" "${here[@]}" --step 0
expect_streams 1 "" "no elevation tiles" horizon --dem "$root/tests/fixtures/gpx" "${here[@]}"
expect_streams 1 "" "cannot list the directory" horizon --dem /nonexistent "${here[@]}"
expect_streams 1 "" "cannot list the directory" view --dem /nonexistent "${here[@]}" --az 0
# Below the ground the viewpoint is lifted, and says so; the text table has one line per azimuth.
expect_streams 0 "^azimuth  elevation" "below the terrain \(500.0 m\); terrain is tested from 502.0 m" \
  horizon --dem "$dem" --lat 46.5 --lon 7.5 --height 0 --az 0 1
json=$("$cli" horizon --dem "$dem" "${here[@]}" --az 359.5 0.5 --json 2>/dev/null)
python3 - "$json" <<'PY' || fails=$((fails+1))
import json, math, sys
out = json.loads(sys.argv[1])
eye, points = out["eye"], out["points"]
assert eye["lifted"] is False and eye["ground"] == 500 and eye["height"] == 600, eye
assert len(points) == 20 and abs(points[0]["azimuth"] - 359.5) < 1e-9, points[0]
north = points[10]
assert abs(north["azimuth"]) < 1e-9, north
# The crest 5.56 km out by the panorama's elevation angle, worked out here on its own: the Earth's
# radius at each latitude, the curvature, refraction. About 9.0°: atan(900 / 5560) is 9.2°, and
# the radius 0.05° further north is 23 m shorter.
def radius(lat):
    a, b = 6378137.0, 6356752.315
    s, c = math.sin(math.radians(lat)), math.cos(math.radians(lat))
    return a * b / math.sqrt(a * a * s * s + b * b * c * c)
r0, r1, arc = 600 + radius(46.5), 1500 + radius(46.55), math.radians(0.05)
k = math.exp(600 / -10000.0) * 0.00029 / 1.0381578947368422
sight = math.sqrt(r0 * r0 + r1 * r1 - 2 * r0 * r1 * math.cos(arc))
crest = math.atan((math.cos(arc) * r1 - r0) / (math.sin(arc) * r1)) + k * 0.07610899873257289 * sight / ((k + 1) * 2000)
assert abs(north["distance_km"] - arc * 6371.000785) < 1e-6 and abs(north["height"] - 1500) < 1e-6, north
assert abs(north["elevation"] - math.degrees(crest)) < 1e-6 and 8.9 < north["elevation"] < 9.1, north
PY
json=$("$cli" view --db "$dem/peaks.dat" --dem "$dem" "${here[@]}" --az 0 --vis 0.1 --show-hidden --json 2>/dev/null)
python3 - "$json" <<'PY' || fails=$((fails+1))
import json, sys
peaks = {p["name"]: p for p in json.loads(sys.argv[1])}
assert peaks["BEHIND"]["terrain_hidden"] is True and peaks["BEHIND"]["hidden"] is False, peaks
assert peaks["ABOVE"]["terrain_hidden"] is False, peaks
PY
# A broken tile is unknown terrain, with a warning.
expect_streams 0 "^azimuth" "N47E007.hgt: wrong size: 10 bytes .*taken as unknown terrain" \
  horizon --dem "$dem" --lat 46.95 --lon 7.5 --height 600 --az 0 1 --range 100
[ "$("$cli" view --db "$dem/peaks.dat" --dem "$dem" "${here[@]}" --az 0 --vis 0.1 | cut -d' ' -f1)" = "ABOVE" ] ||
  { echo "FAIL: a terrain-hidden peak is listed without --show-hidden"; fails=$((fails+1)); }
"$cli" view --db "$dem/peaks.dat" --dem "$dem" "${here[@]}" --az 0 --vis 0.1 --show-hidden |
  grep -q "^BEHIND .*  terrain-hidden$" || { echo "FAIL: terrain-hidden column"; fails=$((fails+1)); }
rm -rf "$dem"

[ $fails -eq 0 ] && echo "cli: all checks passed"
exit $fails
