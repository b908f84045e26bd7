#!/usr/bin/env bash
# fetch.sh PROBE CLOSE_WINDOW OUT_DIR
# The desktop window fetching terrain from a tile server of the test's own on 127.0.0.1 (skadi
# layout, every cell a plain at 1600 m), started as `tarnik PHOTO` with a photo taken on the
# Gornergrat looking west, three times with the same data directories (tests/desktop/fetch-probe.js
# does the clicking and typing):
#   1. the server's address typed into the Terrain source field: the page asks for a reload;
#   2. started again: the page reloads itself with ?terrain=, the window serves it a policy that
#      allows exactly the server's origin, and the 22 cells of the view are fetched on a click;
#   3. the server stopped, started again: the 22 cells come back from the window's cache, with
#      nothing offered for fetching.
# Each window is closed as a window manager would and must exit with status 0.
set -euo pipefail

probe=$1 close_window=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
test_name=fetch
title="tarnik — Photogrammetry for Mountain Images"
mkdir -p "$out"
. "$here/window.sh"
failure_logs="$work/server.log"

# The tile server: any skadi path answers the plain's 3″ tile, with the header that lets the page
# read it; it writes its port to a file and logs each request.
cat >"$work/server.py" <<'PY'
import gzip, http.server, os, re, sys
TILE = gzip.compress((1600).to_bytes(2, "big") * (1201 * 1201))
class Tiles(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        sys.stderr.write("request " + self.path + "\n")
        if not re.fullmatch(r"/skadi/[NS]\d\d/[NS]\d\d[EW]\d{3}\.hgt\.gz", self.path):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(TILE)))
        self.end_headers()
        self.wfile.write(TILE)
    def log_message(self, fmt, *args):
        pass
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Tiles)
with open(sys.argv[1] + ".part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".part", sys.argv[1])
server.serve_forever()
PY
python3 "$work/server.py" "$work/port" 2>"$work/server.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the tile server did not start"
port=$(cat "$work/port")
template="http://127.0.0.1:$port/skadi/{lat}/{cell}.hgt.gz"

start_xvfb

photo="$work/gornergrat.jpg"
convert -size 600x400 gradient:skyblue-gray "$photo"
exiftool -q -q -overwrite_original -GPSLatitude=45.9833 -GPSLatitudeRef=N -GPSLongitude=7.7846 \
    -GPSLongitudeRef=E -GPSAltitude=3089 '-GPSAltitudeRef#=0' -GPSImgDirection=265 \
    -GPSImgDirectionRef=T -FocalLengthIn35mmFormat=28 "$photo"
export TARNIK_PROBE_SCRIPT="$here/fetch-probe.js" TARNIK_PROBE_ARGUMENT="$template"
# Local storage and Cache Storage of these runs stay in the scratch directory.
export XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"

# run NAME STAGE: starts the window with the photo, waits for the probe's report of STAGE, takes
# a screenshot, closes the window and requires exit status 0.
run() {
    local name=$1 stage=$2
    start "$name" "$photo"
    # The probe prints its whole report at once.
    for _ in $(seq 1800); do
        grep -q "^probe: stage $stage\$" "$work/out.$name" && break
        kill -0 "$app" 2>/dev/null || fail "$name: the program ended"
        sleep 0.1
    done
    grep -q "^probe: stage $stage\$" "$work/out.$name" || fail "$name: no report of the probe's stage \"$stage\""
    sleep 0.5
    import -window root "$out/desktop-terrain-$name.png"
    close "$name"
    [ "$status" -eq 0 ] || fail "$name: exit status $status"
}
# line NAME KEY: the probe's last "probe: KEY …" line of run NAME, without "probe: KEY ".
line() {
    sed -n "s/^probe: $2 //p" "$work/out.$1" | tail -1
}

run source field
[ "$(line source status)" = "Terrain source saved; reload the page to fetch from 127.0.0.1:$port" ] ||
    fail "source: $(line source status)"
[ "$(grep -c "^request " "$work/server.log" || true)" -eq 0 ] || fail "source: the server was asked before a click"
echo "fetch: run 1: the source typed into the field: $(line source status); nothing asked of the server"

run fetch fetch
requests=$(grep -c "^request /skadi/" "$work/server.log" || true)
offer=$(line fetch offer)
[[ $offer == "Fetch terrain for this view: 22 tiles, about "*" MB, from 127.0.0.1:$port" ]] || fail "fetch: offer: $offer"
[[ $(line fetch status) == "Fetched terrain: 22 of 22 tiles, "* ]] || fail "fetch: status: $(line fetch status)"
[ "$(line fetch coverage)" = "Terrain: 22 of 22 cells for this view" ] || fail "fetch: coverage: $(line fetch coverage)"
[[ " $(line fetch connect-src) " == *" http://127.0.0.1:$port "* ]] ||
    fail "fetch: the policy does not allow the server: $(line fetch connect-src)"
[ "$requests" -eq 22 ] || fail "fetch: $requests requests for 22 cells"
echo "fetch: run 2, started again: the offer \"$offer\" pressed: $(line fetch status) ($requests requests); connect-src $(line fetch connect-src)"

kill "$server"
wait "$server" 2>/dev/null || true
server=""
run cached fetch
[ "$(line cached offer)" = "none" ] || fail "cached: something offered: $(line cached offer)"
[ "$(line cached coverage)" = "Terrain: 22 of 22 cells for this view" ] || fail "cached: coverage: $(line cached coverage)"
echo "fetch: run 3, the server stopped, started again: $(line cached coverage), from the window's cache, nothing offered"
echo "fetch: screenshots in $out"
