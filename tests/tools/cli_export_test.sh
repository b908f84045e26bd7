#!/usr/bin/env bash
# The CLI's exports end to end: view --csv read back by Python's csv module against view --json.
set -euo pipefail
cli=$1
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

[ $fails -eq 0 ] && echo "cli export: all checks passed"
exit $fails
