#pragma once
// Elevation tiles made up by tests and benchmarks: heights from a function, the packings the
// tile reader accepts (.hgt, .hgt.gz, .zip), and caches over them.

#include "core/terrain.hpp"

#include <functional>
#include <string>
#include <vector>

namespace tarnik::testing {

// Height in metres at (latitude, longitude) in degrees; NaN gives a void post.
using HeightField = std::function<double(double lat_deg, double lon_deg)>;

// The .hgt bytes of `cell` with `posts` posts per side (1201 or 3601), each post the field's
// height at its position, rounded.
Bytes hgt_bytes(TileCell cell, const HeightField& field, int posts = POSTS_3_SECONDS);

// `bytes` as one gzip member.
Bytes gzip_bytes(ByteView bytes);

// A zip file holding `entries` (name, bytes) in order, deflated or stored.
struct ZipEntry {
    std::string name;
    Bytes bytes;
};
Bytes zip_bytes(const std::vector<ZipEntry>& entries, bool deflated = true);

// A cache over one .hgt file per cell of `cells`, from `field`.
TileCache field_cache(const std::vector<TileCell>& cells, const HeightField& field,
                      std::size_t max_bytes = std::size_t{48} << 20);

// A made-up Alpine relief in metres at (lat, lon) degrees: valleys near 500 m, crests near
// 4000 m, waves from 1 to 40 km long.
double alpine_height(double lat_deg, double lon_deg);

// The .hgt bytes of `cell` over the made-up Alpine relief: valleys near 500 m, crests near 4000 m,
// waves from 1 to 40 km long. Quick to make (no trigonometry per post), for benchmarks.
Bytes alpine_hgt(TileCell cell);

// The terrarium PNG of Web-Mercator tile (z, x, y) over `field`: each pixel the field's height at
// its centre, packed as (red · 256 + green + blue / 256) − 32768.
Bytes terrarium_png(int z, int x, int y, const HeightField& field);

// Metres north and east of (lat0, lon0) degrees to (lat, lon), on the mean-radius sphere's
// local plane: what the made-up shapes are drawn with.
double metres_north(double lat0, double lat);
double metres_east(double lat0, double lon0, double lon);

} // namespace tarnik::testing
