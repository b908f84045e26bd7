/*
 * Rebuilds one-degree cells as 3″ height grids from Web-Mercator terrarium tiles. terrarium_plan
 * starts from the zoom-8 tiles over a cell, and plan_tile quarters each tile recursively until its
 * pixels are fine enough for its nearest distance to the viewpoint, keeping only parts that
 * overlap the cell. terrarium_heights decodes each fetched PNG into metres. terrarium_cell_hgt
 * then samples every post from the finest piece that holds it. The Mercator helpers convert
 * degrees to fractional tile coordinates at a zoom and back; the integer part of a coordinate
 * names a tile.
 */
#include "core/terrarium.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/terrain_cells.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

// Metres per pixel of zoom 0 at the equator.
constexpr double EQUATOR_PIXEL = TWO_PI * MEAN_EARTH_RADIUS / TERRARIUM_SIZE;

// 2^z columns span 360°, with −180° at column 0.
double mercator_x(double lon_deg, int z) {
    return (lon_deg + 180) / 360 * std::ldexp(1.0, z);
}

// Rows grow southward from 0 at the north edge; the clamp keeps tan finite at the poles.
double mercator_y(double lat_deg, int z) {
    const double lat = std::clamp(lat_deg, -MERCATOR_MAX_LAT, MERCATOR_MAX_LAT) * RAD_PER_DEG;
    return (1 - std::asinh(std::tan(lat)) / PI) / 2 * std::ldexp(1.0, z);
}

double tile_lon(double x, int z) {
    return x / std::ldexp(1.0, z) * 360 - 180;
}

double tile_lat(double y, int z) {
    return std::atan(std::sinh(PI * (1 - 2 * y / std::ldexp(1.0, z)))) / RAD_PER_DEG;
}

// z sits above bit 58 and x and y get 29 bits each, so keys stay distinct while x and y are below
// 2^29, and sorting keys groups tiles by zoom.
std::uint64_t tile_key(MercatorTile t) {
    return std::uint64_t(t.z) << 58 | std::uint64_t(t.x) << 29 | std::uint64_t(t.y);
}

// Splits `tile` while its pixels are too coarse for its nearest distance, keeping the parts that
// meet the cell.
void plan_tile(MercatorTile tile, TileCell cell, double lat, double lon,
               std::vector<MercatorTile>& out) {
    const double north = tile_lat(tile.y, tile.z), south = tile_lat(tile.y + 1, tile.z);
    const double west = tile_lon(tile.x, tile.z), east = tile_lon(tile.x + 1, tile.z);
    // Tiles that only touch the cell along an edge count as not overlapping.
    if (south >= cell.lat + 1 || north <= cell.lat || west >= cell.lon + 1 || east <= cell.lon)
        return;
    // s, n, w and e bound the tile's part inside the cell, which is the part that is measured.
    const double s = std::max(south, double(cell.lat)), n = std::min(north, cell.lat + 1.0);
    const double w = std::max(west, double(cell.lon)), e = std::min(east, cell.lon + 1.0);
    // Pixel width at this zoom, widest at the latitude nearest the equator; each zoom step halves
    // it.
    const double widest = EQUATOR_PIXEL / std::ldexp(1.0, tile.z) *
                          std::cos(std::min(std::abs(s), std::abs(n)) * RAD_PER_DEG);
    const double distance = distance_to_box(lat, lon, s, n, w, e);
    // Kept at the finest zoom or when its pixels are at most PIXEL_PER_DISTANCE of the distance:
    // at 20 km, pixels up to 60 m wide. Tiles holding the viewpoint are at distance 0, so they
    // always reach the finest zoom.
    if (tile.z >= TERRARIUM_FINEST || widest <= distance * PIXEL_PER_DISTANCE) {
        out.push_back(tile);
        return;
    }
    // k % 2 picks the column and k / 2 the row, so the four children tile the parent exactly and
    // kept tiles never overlap.
    for (int k = 0; k < 4; ++k)
        plan_tile(MercatorTile{tile.z + 1, 2 * tile.x + k % 2, 2 * tile.y + k / 2}, cell, lat, lon,
                  out);
}

} // namespace

std::vector<MercatorTile> terrarium_plan(TileCell cell, double lat, double lon) {
    std::vector<MercatorTile> plan;
    // Cells reaching past Mercator's latitude limit have no tiles.
    if (cell.lat + 1 > MERCATOR_MAX_LAT || cell.lat < -MERCATOR_MAX_LAT) return plan;
    // Start from the tiles of the zoom whose tiles are about a cell wide.
    constexpr int START = 8; // 1.4° wide
    const int x0 = static_cast<int>(std::floor(mercator_x(cell.lon, START)));
    const int x1 = static_cast<int>(std::ceil(mercator_x(cell.lon + 1, START)));
    // y0 comes from the north edge because rows grow southward; floor and ceil take in partly
    // covered tiles, which plan_tile trims.
    const int y0 = static_cast<int>(std::floor(mercator_y(cell.lat + 1, START)));
    const int y1 = static_cast<int>(std::ceil(mercator_y(cell.lat, START)));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            plan_tile(MercatorTile{START, x, y}, cell, lat, lon, plan);
    return plan;
}

Result<std::vector<float>> terrarium_heights(ByteView png) {
    auto image = read_png(png, std::size_t(TERRARIUM_SIZE) * TERRARIUM_SIZE);
    if (!image) return Error{image.error()};
    const PngImage& im = image.value();
    // RGBA passes as well: the stride i * channels skips its alpha.
    if (im.width != TERRARIUM_SIZE || im.height != TERRARIUM_SIZE || im.channels < 3)
        return Error{"an elevation tile must be a 256 × 256 RGB image"};
    std::vector<float> heights(std::size_t(TERRARIUM_SIZE) * TERRARIUM_SIZE);
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const std::uint8_t* p = im.samples.data() + i * im.channels;
        // Example: RGB (128, 0, 0) gives 128 · 256 − 32768 = 0 m.
        heights[i] = static_cast<float>(p[0] * 256.0 + p[1] + p[2] / 256.0 - 32768.0);
    }
    return heights;
}

Bytes terrarium_cell_hgt(TileCell cell, const std::vector<TerrariumPiece>& pieces) {
    // The pieces by key, sorted for binary search.
    std::vector<std::pair<std::uint64_t, const TerrariumPiece*>> by_key;
    // With no pieces coarsest stays above finest, the search loop never runs and every post is
    // void.
    int finest = 0, coarsest = 30;
    for (const TerrariumPiece& piece : pieces) {
        by_key.emplace_back(tile_key(piece.tile), &piece);
        finest = std::max(finest, piece.tile.z);
        coarsest = std::min(coarsest, piece.tile.z);
    }
    std::sort(by_key.begin(), by_key.end());
    // Binary search over the sorted keys; returns null when no piece has this tile.
    auto find = [&](MercatorTile tile) -> const TerrariumPiece* {
        const std::uint64_t key = tile_key(tile);
        auto it = std::lower_bound(by_key.begin(), by_key.end(),
                                   std::pair<std::uint64_t, const TerrariumPiece*>{key, nullptr});
        return it != by_key.end() && it->first == key ? it->second : nullptr;
    };
    constexpr int N = POSTS_3_SECONDS;
    // Two bytes per post, rows from the north edge southward, columns from the west.
    Bytes out(std::size_t(2) * N * N);
    // The Mercator coordinates of the posts, per row and per column, at the finest zoom; the
    // cell's east and south edges nudged inside, so that their posts fall in the cell's own tiles.
    std::vector<double> xs(N), ys(N);
    for (int i = 0; i < N; ++i) {
        xs[i] = mercator_x(cell.lon + double(i) / (N - 1), finest);
        ys[i] = mercator_y(cell.lat + 1 - double(i) / (N - 1), finest);
    }
    xs[N - 1] -= 1e-7;
    ys[N - 1] -= 1e-7;
    // The finest piece that holds (x, y), given at the finest zoom; neighbouring posts mostly share
    // the last one found.
    const TerrariumPiece* last = nullptr;
    // Truncating the finest-zoom coordinate scaled by 2^(z − finest) gives the tile at zoom z,
    // tried from finest to coarsest.
    auto holder = [&](double x, double y) -> const TerrariumPiece* {
        auto at = [&](int z) {
            const double scale = std::ldexp(1.0, z - finest);
            return MercatorTile{z, static_cast<int>(x * scale), static_cast<int>(y * scale)};
        };
        for (int z = finest; z >= coarsest; --z) {
            const MercatorTile tile = at(z);
            // Checking the previous hit first skips the binary search for most neighbouring posts.
            if (last && last->tile == tile) return last;
            if (const TerrariumPiece* piece = find(tile)) return last = piece;
        }
        return nullptr;
    };
    for (int row = 0; row < N; ++row) {
        for (int col = 0; col < N; ++col) {
            int height = VOID_HEIGHT;
            if (const TerrariumPiece* piece = holder(xs[col], ys[row])) {
                const MercatorTile& t = piece->tile;
                const double scale = std::ldexp(1.0, t.z - finest);
                // Between pixel centres, held inside the tile at its edges.
                const double px = std::clamp((xs[col] * scale - t.x) * TERRARIUM_SIZE - 0.5, 0.0,
                                             TERRARIUM_SIZE - 1.0);
                const double py = std::clamp((ys[row] * scale - t.y) * TERRARIUM_SIZE - 0.5, 0.0,
                                             TERRARIUM_SIZE - 1.0);
                // Capped at 254 so x0 + 1 stays in the row; at px = 255 this gives u = 1, the last
                // pixel exactly.
                const int x0 = std::min(static_cast<int>(px), TERRARIUM_SIZE - 2);
                const int y0 = std::min(static_cast<int>(py), TERRARIUM_SIZE - 2);
                const double u = px - x0, v = py - y0;
                const float* r0 = piece->heights.data() + std::size_t(y0) * TERRARIUM_SIZE + x0;
                const float* r1 = r0 + TERRARIUM_SIZE;
                // Bilinear blend: u weights columns, v weights rows.
                const double value =
                    (1 - v) * ((1 - u) * r0[0] + u * r0[1]) + v * ((1 - u) * r1[0] + u * r1[1]);
                // Clamped into the 16-bit signed range before rounding so the cast below cannot
                // wrap.
                height = static_cast<int>(std::lround(std::clamp(value, -32767.0, 32767.0)));
            }
            // Two's-complement 16 bits, high byte first.
            const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(height));
            out[2 * (std::size_t(row) * N + col)] = static_cast<std::uint8_t>(bits >> 8);
            out[2 * (std::size_t(row) * N + col) + 1] = static_cast<std::uint8_t>(bits & 0xff);
        }
    }
    return out;
}

} // namespace tarnik
