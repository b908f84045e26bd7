#!/usr/bin/env bash
# tarnik-cli skyline and align on photos of the made-up relief rendered with a known camera and
# tagged with exiftool as a phone would tag them: the camera recovered, the printed view giving
# `view` the same peaks, and bad input refused with its reason and the right exit status.
set -euo pipefail
cli=$1 scene=$2
fails=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; fails=$((fails+1)); }

# run NAME ARGS...: the command's stdout, stderr and exit status in $work/NAME.{out,err,code}.
run() {
  local name=$1; shift
  set +e; "$cli" "$@" >"$work/$name.out" 2>"$work/$name.err"; echo $? >"$work/$name.code"; set -e
}
# tag FILE ARGS...: exiftool's tags written in place.
tag() { local file=$1; shift; exiftool -q -overwrite_original "$@" "$file"; }

# The default camera: heading 250°, pitch 3°, roll 1.5°, 35 mm on a 1600 × 1200 photo, from
# 2 m above a valley at 46.5° N 7.5° E. A small peak list around the view, above the relief.
"$scene" "$work/a" >/dev/null
height=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["height"])' "$work/a/truth.json")
gps=(-GPSLatitude=46.5 -GPSLatitudeRef=N -GPSLongitude=7.5 -GPSLongitudeRef=E
     -GPSAltitude="$height" -GPSAltitudeRef=0)
# The compass 15° off and the focal length 20 % long, as phones get them wrong.
cp "$work/a/scene.jpg" "$work/tagged.jpg"
tag "$work/tagged.jpg" "${gps[@]}" -GPSImgDirection=265 -GPSImgDirectionRef=T -FocalLengthIn35mmFormat=42
python3 - "$work/peaks.dat" <<'PY'
import math, sys
lat0, lon0, r = 46.5, 7.5, 6371000.785
with open(sys.argv[1], "w") as f:
    for i, (az, km) in enumerate([(232, 30), (241, 45), (247, 25), (253, 60), (262, 35), (268, 50)]):
        d = km * 1000 / r
        lat = math.asin(math.sin(math.radians(lat0)) * math.cos(d) +
                        math.cos(math.radians(lat0)) * math.sin(d) * math.cos(math.radians(az)))
        lon = math.radians(lon0) + math.atan2(math.sin(math.radians(az)) * math.sin(d) * math.cos(math.radians(lat0)),
                                              math.cos(d) - math.sin(math.radians(lat0)) * math.sin(lat))
        f.write(f"{i + 1},PEAK {az},,{math.degrees(lat):.6f},{math.degrees(lon):.6f},6000\n")
PY

# The skyline: one row or null per column of the full photo, on the rendered skyline, and the
# text form saying the same line by line.
run sky skyline "$work/tagged.jpg" --json
run sky_text skyline "$work/tagged.jpg"
python3 - "$work" <<'PY' || fail "skyline --json"
import json, sys
work = sys.argv[1]
assert open(f"{work}/sky.code").read().strip() == "0", open(f"{work}/sky.err").read()
out = json.load(open(f"{work}/sky.out"))
truth = json.load(open(f"{work}/a/truth.json"))["skyline"]
assert list(out) == ["width", "height_px", "rows"], list(out)
assert out["width"] == 1600 and out["height_px"] == 1200, out
rows = out["rows"]
assert len(rows) == 1600 and all(r is None or 0 <= r <= 1200 for r in rows)
close = sum(1 for r, t in zip(rows, truth) if r is not None and t is not None and abs(r - t) <= 2)
assert close >= 0.75 * 1600, close
lines = open(f"{work}/sky_text.out").read().splitlines()
assert lines == [f"{x} {'-' if r is None else format(r, 'g')}" for x, r in enumerate(rows)], lines[:3]
PY
# A dark wall over the left 100 columns: no row there, and the rest found.
"$scene" "$work/wall" --wall 100 --no-tiles >/dev/null
run wall skyline "$work/wall/scene.jpg" --json
python3 - "$work" <<'PY' || fail "skyline with a wall"
import json, sys
rows = json.load(open(f"{sys.argv[1]}/wall.out"))["rows"]
assert all(r is None for r in rows[:100]), rows[:100]
assert sum(r is not None for r in rows[100:]) > 0.75 * 1500
PY

# The camera recovered from the tagged photo, and from options far off that override the EXIF:
# 30° off in heading, the focal length 20 % short.
check_camera() { # NAME DIR: the JSON of $work/NAME.out against the camera of DIR/truth.json
  python3 - "$work/$1" "$2/truth.json" <<'PY'
import json, sys
out_path, truth_path = sys.argv[1:]
assert open(out_path + ".code").read().strip() == "0", open(out_path + ".out").read()
out, truth = json.load(open(out_path + ".out")), json.load(open(truth_path))
keys = {"az", "pitch", "roll", "focal", "scale", "width", "height_px", "rms_px", "columns",
        "confident", "message"}
assert set(out) - {"peaks"} == keys, set(out)
assert out["confident"] is True and out["message"] == "", out
for angle in ("az", "pitch", "roll"):
    assert abs(out[angle] - truth[angle]) < 0.1, (angle, out, truth)
# The focal length on the photo's width, as view --focal takes it.
assert abs(out["focal"] / truth["focal"] - 1) < 0.01, (out, truth)
assert abs(out["scale"] / truth["scale"] - 1) < 0.01, (out, truth)
assert out["width"] == truth["width"] and out["height_px"] == truth["height_px"], (out, truth)
assert out["rms_px"] < 2 and 0.4 * out["width"] <= out["columns"] <= out["width"], out
PY
}
run exif align "$work/tagged.jpg" --dem "$work/a/tiles" --json --db "$work/peaks.dat"
check_camera exif "$work/a" || fail "align from EXIF"
run typed align "$work/tagged.jpg" --dem "$work/a/tiles" --json --az 280 --focal 28
check_camera typed "$work/a" || fail "align from typed --az and --focal"
# Stored upside down with the orientation that turns it upright: aligned all the same.
"$scene" "$work/turned" --stored 3 --no-tiles >/dev/null
cp "$work/turned/scene.jpg" "$work/turned.jpg"
tag "$work/turned.jpg" "${gps[@]}" -GPSImgDirection=265 -FocalLengthIn35mmFormat=42 -Orientation#=3
run turned align "$work/turned.jpg" --dem "$work/a/tiles" --json
check_camera turned "$work/turned" || fail "align of a photo stored upside down"
# A portrait photo stored on its side, as phones store them: its EXIF focal length is on the
# longer side (26 mm there is 35 mm on the 1200 pixels of its width).
"$scene" "$work/portrait" --width 1200 --height 1600 --pitch -4 --stored 6 --no-tiles >/dev/null
cp "$work/portrait/scene.jpg" "$work/portrait.jpg"
tag "$work/portrait.jpg" "${gps[@]}" -GPSImgDirection=265 -FocalLengthIn35mmFormat=26 -Orientation#=6
run portrait align "$work/portrait.jpg" --dem "$work/a/tiles" --json
check_camera portrait "$work/portrait" || fail "align of a portrait photo stored on its side"

# The round trip: the printed view given to `view` lists the same peaks at the same places, and
# they lie within 0.1° of where the rendered camera puts them.
view() { "$cli" view --lat 46.5 --lon 7.5 --height "$height" --dem "$work/a/tiles" \
  --db "$work/peaks.dat" --width 1600 --height-px 1200 --json "$@" 2>/dev/null; }
read -r az pitch roll focal < <(python3 -c '
import json, sys; o = json.load(open(sys.argv[1])); print(o["az"], o["pitch"], o["roll"], o["focal"])' "$work/exif.out")
view --az "$az" --pitch "$pitch" --roll "$roll" --focal "$focal" >"$work/view.out"
view --az 250 --pitch 3 --roll 1.5 --focal 35 >"$work/truth_view.out"
python3 - "$work" <<'PY' || fail "align → view round trip"
import json, sys
work = sys.argv[1]
aligned = json.load(open(f"{work}/exif.out"))["peaks"]
viewed = json.load(open(f"{work}/view.out"))
truth = {p["name"]: p for p in json.load(open(f"{work}/truth_view.out"))}
assert len(aligned) >= 4, aligned
assert [p["name"] for p in aligned] == [p["name"] for p in viewed], (aligned, viewed)
for a, v in zip(aligned, viewed):
    assert set(a) == set(v), (a, v)
    for key in a:
        same = a[key] == v[key] if not isinstance(a[key], float) else abs(a[key] - v[key]) < 1e-6
        assert same, (key, a, v)
    t = truth[a["name"]]
    tolerance = 0.1 * 3.141592653589793 / 180 * 35 * 1600 / 36  # 0.1° in pixels
    assert abs(a["x"] - t["x"]) < tolerance and abs(a["y"] - t["y"]) < tolerance, (a, t)
PY

# Bad input: the reason on stderr (files, usage) or as the JSON's message (no confident match).
"$scene" "$work/night" --look night --width 800 --height 600 --no-tiles >/dev/null
"$scene" "$work/indoors" --wall 800 --width 800 --height 600 --no-tiles >/dev/null
"$scene" "$work/flat" --flat --width 800 --height 600 >/dev/null
"$scene" "$work/void" --void --width 800 --height 600 >/dev/null
for name in night indoors flat void turned; do
  [ -f "$work/$name.jpg" ] || cp "$work/$name/scene.jpg" "$work/$name.jpg"
  [ "$name" = turned ] || tag "$work/$name.jpg" "${gps[@]}" -GPSImgDirection=265 -FocalLengthIn35mmFormat=35
done
cp "$work/turned/scene.jpg" "$work/mistagged.jpg" # upside down, and no tag says so
tag "$work/mistagged.jpg" "${gps[@]}" -GPSImgDirection=265 -FocalLengthIn35mmFormat=42
mkdir "$work/west" "$work/away"
for tile in "$work"/a/tiles/*.hgt; do
  case $(basename "$tile") in N46E006.hgt) ;; *) ln -s "$tile" "$work/west/" ;; esac
  case $(basename "$tile") in N46E007.hgt) ;; *) ln -s "$tile" "$work/away/" ;; esac
done
cp "$work/a/scene.jpg" "$work/untagged.jpg"
printf 'not a photo\n' >"$work/text.jpg"
head -c 600 "$work/a/scene.jpg" >"$work/cut.jpg"
dem=(--dem "$work/a/tiles")
# STATUS STREAM PATTERN ARGS...: STREAM is err (stderr) or json (the message of stdout's JSON).
# Over flat land any reason will do (its best view may look past the tiles): no view is given.
cases=(
  "1;err;cannot read .*missing.jpg;align $work/missing.jpg ${dem[*]}"
  "1;err;text.jpg: not a JPEG file;align $work/text.jpg ${dem[*]}"
  "1;err;cut.jpg: the JPEG file is damaged;align $work/cut.jpg ${dem[*]} --json"
  "2;err;missing --dem;align $work/tagged.jpg"
  "2;err;untagged.jpg: the photo has no GPS position;align $work/untagged.jpg ${dem[*]}"
  "2;err;--focal must be above 0;align $work/tagged.jpg ${dem[*]} --focal 0"
  "2;err;expects a number;align $work/tagged.jpg ${dem[*]} --az west"
  "2;err;usage: tarnik-cli align PHOTO;align ${dem[*]}"
  "1;err;cannot list the directory;align $work/tagged.jpg --dem $work/nowhere"
  "1;json;^the photo is too dark to show a skyline\$;align $work/night.jpg ${dem[*]} --json"
  "1;json;^no sky found in the photo\$;align $work/indoors.jpg ${dem[*]} --json"
  "1;json;^the sky is at the bottom of the photo: its orientation may be wrong\$;align $work/mistagged.jpg ${dem[*]} --json"
  "1;json;flat in this view|nowhere in the search range|tiles are missing;align $work/flat.jpg --dem $work/flat/tiles --json"
  "1;json;^terrain tiles are missing for part of the view: N46E006;align $work/tagged.jpg --dem $work/west --json"
  "1;json;^no terrain tile for the viewpoint \(N46E007\)\$;align $work/tagged.jpg --dem $work/away --json"
  "1;json;^the viewpoint lies in a void of the tile N46E007\$;align $work/void.jpg --dem $work/void/tiles --json"
  "1;err;cannot read .*missing.jpg;skyline $work/missing.jpg"
  "1;err;text.jpg: not a JPEG file;skyline $work/text.jpg --json"
  "1;err;night.jpg: the photo is too dark to show a skyline;skyline $work/night.jpg"
  "1;err;mistagged.jpg: the sky is at the bottom of the photo;skyline $work/mistagged.jpg --json"
  "2;err;usage: tarnik-cli skyline PHOTO;skyline"
  "2;err;unknown option --dem;skyline $work/tagged.jpg --dem $work/a/tiles"
)
i=0
for entry in "${cases[@]}"; do
  IFS=';' read -r want stream pattern words <<<"$entry"
  i=$((i+1))
  # shellcheck disable=SC2086 # the words are split on purpose
  run "case$i" $words
  got=$(cat "$work/case$i.code")
  [ "$got" = "$want" ] || { fail "tarnik-cli $words: exited $got, want $want"; continue; }
  if [ "$stream" = err ]; then
    grep -Eq -- "$pattern" "$work/case$i.err" || fail "tarnik-cli $words: stderr lacks /$pattern/: $(cat "$work/case$i.err")"
  else
    python3 - "$work/case$i.out" "$pattern" <<'PY' || fail "tarnik-cli $words: $(cat "$work/case$i.out")"
import json, re, sys
out = json.load(open(sys.argv[1]))
assert out["confident"] is False and re.search(sys.argv[2], out["message"]), out
assert all(out[k] is None for k in ("az", "pitch", "roll", "focal", "scale", "rms_px")), out
assert "peaks" not in out and out["width"] > 0 and out["height_px"] > 0, out
PY
  fi
done
# Without --json the answer is a line of text: the view, or why there is none.
run text align "$work/tagged.jpg" "${dem[@]}"
grep -Eq "^aligned to the terrain skyline: az (249\.9|250\.0)[0-9]*  pitch 3\.0" "$work/text.out" || fail "align text: $(cat "$work/text.out")"
grep -q "^view: --lat 46.5 --lon 7.5 --height .* --width 1600 --height-px 1200$" "$work/text.out" || fail "align view line"
run night_text align "$work/night.jpg" "${dem[@]}"
[ "$(cat "$work/night_text.code")" = 1 ] && grep -q "^not aligned: the photo is too dark" "$work/night_text.out" ||
  fail "align text without a match: $(cat "$work/night_text.out")"

[ $fails -eq 0 ] && echo "align cli: all checks passed"
exit $fails
