/*
 * Tests the Terrarium path from a tile plan to a rebuilt elevation cell. terrarium_plan chooses
 * Web Mercator tiles for a one-degree cell, given a viewpoint in radians. Synthetic PNG tiles are
 * rendered from a height field and decoded by terrarium_heights into pieces. terrarium_cell_hgt
 * stitches the pieces into HGT bytes, and read_tile reads them back. The local helpers turn tile
 * corners into degrees, so coverage and resolution are checked independently of the code under
 * test.
 */
#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/terrain_cells.hpp"
#include "core/terrarium.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnik;
namespace tt = tarnik::testing;

namespace {

constexpr double VIEW_LAT = 45.9833, VIEW_LON = 7.7846; // the Gornergrat

// Inverts the Mercator column index: zoom z has 2^z columns, so x=0 gives -180 and x=2^z gives
// 180, with fractional x landing between.
double tile_lon(double x, int z) {
    return x / std::ldexp(1.0, z) * 360 - 180;
}

// Inverts the Mercator row index: y=2^z/2 gives the equator and y=0 the northern limit of about
// 85.05 degrees, returned in degrees by dividing by RAD_PER_DEG.
double tile_lat(double y, int z) {
    return std::atan(std::sinh(PI * (1 - 2 * y / std::ldexp(1.0, z)))) / RAD_PER_DEG;
}

// Keeps the north and west edges but not the south and east, so a point on a shared border belongs
// to exactly one of the two neighbouring tiles.
bool holds(const MercatorTile& t, double lat, double lon) {
    return lat <= tile_lat(t.y, t.z) && lat > tile_lat(t.y + 1, t.z) && lon >= tile_lon(t.x, t.z) &&
           lon < tile_lon(t.x + 1, t.z);
}

// Heights made of waves from 3 to 40 km long over a tilted plane.
double waves(double lat, double lon) {
    return 1500 + 300 * (lat - 45) - 200 * (lon - 7) +
           600 * std::sin(lat * 9.1) * std::cos(lon * 6.3) + 150 * std::sin(lat * 61 + lon * 23);
}

// Builds one piece per planned tile, in plan order, by rendering the field as a Terrarium PNG and
// decoding it; a decode failure is recorded as a non-fatal expectation.
std::vector<TerrariumPiece> pieces_over(const std::vector<MercatorTile>& plan,
                                        const tt::HeightField& field) {
    std::vector<TerrariumPiece> pieces;
    for (const MercatorTile& tile : plan) {
        auto heights = terrarium_heights(tt::terrarium_png(tile.z, tile.x, tile.y, field));
        EXPECT_TRUE(heights) << heights.error();
        pieces.push_back(TerrariumPiece{tile, std::move(heights.value())});
    }
    return pieces;
}

} // namespace

TEST(Terrarium, PlanCoversTheCellOnceWithTilesFineEnoughForTheirDistance) {
    const double lat = VIEW_LAT * RAD_PER_DEG, lon = VIEW_LON * RAD_PER_DEG;
    for (TileCell cell : {TileCell{45, 7}, TileCell{46, 6}, TileCell{44, 9}}) {
        const std::vector<MercatorTile> plan = terrarium_plan(cell, lat, lon);
        ASSERT_FALSE(plan.empty());
        // Samples a 51 by 51 grid from offset 0.0005 to about 0.9955, just inside the cell's
        // edges, and requires every point to fall in exactly one tile, which rules out both gaps
        // and overlaps.
        for (double f = 0.0005; f < 1; f += 0.0199)
            for (double g = 0.0005; g < 1; g += 0.0199) {
                int holders = 0;
                for (const MercatorTile& t : plan)
                    holders += holds(t, cell.lat + f, cell.lon + g);
                ASSERT_EQ(holders, 1) << tile_cell_name(cell) << " " << f << " " << g;
            }
        // Clips each tile to the cell and requires one pixel's ground width to be no more than the
        // viewpoint's distance to that box times PIXEL_PER_DISTANCE; tiles at the finest zoom are
        // exempt since nothing finer exists.
        for (const MercatorTile& t : plan) {
            const double south = std::max(tile_lat(t.y + 1, t.z), double(cell.lat));
            const double north = std::min(tile_lat(t.y, t.z), cell.lat + 1.0);
            const double west = std::max(tile_lon(t.x, t.z), double(cell.lon));
            const double east = std::min(tile_lon(t.x + 1, t.z), cell.lon + 1.0);
            const double distance = distance_to_box(lat, lon, south, north, west, east);
            // The equator's length over 256 pixels and 2^z tiles, scaled by the cosine at the edge
            // nearer the equator, gives the widest pixel in the box, the worst case.
            const double pixel = TWO_PI * MEAN_EARTH_RADIUS / 256 / std::ldexp(1.0, t.z) *
                                 std::cos(std::min(std::abs(south), std::abs(north)) * RAD_PER_DEG);
            EXPECT_TRUE(t.z == TERRARIUM_FINEST || pixel <= distance * PIXEL_PER_DISTANCE);
        }
    }
    // The viewpoint's own cell is finest where it stands and coarse at its far edge.
    const std::vector<MercatorTile> own = terrarium_plan({45, 7}, lat, lon);
    int finest = 0, coarsest = 99;
    for (const MercatorTile& t : own) {
        if (holds(t, VIEW_LAT, VIEW_LON)) {
            EXPECT_EQ(t.z, TERRARIUM_FINEST);
        }
        finest = std::max(finest, t.z);
        coarsest = std::min(coarsest, t.z);
    }
    EXPECT_EQ(finest, TERRARIUM_FINEST);
    EXPECT_LE(coarsest, 9);
    // The cell spanning 85 to 86 degrees lies wholly north of the roughly 85.05-degree Mercator
    // limit, so no tile can cover it.
    EXPECT_TRUE(terrarium_plan({85, 7}, lat, lon).empty()) << "beyond Web Mercator";
}

TEST(Terrarium, CellRebuiltFromTilesMatchesItsHeights) {
    const double lat = VIEW_LAT * RAD_PER_DEG, lon = VIEW_LON * RAD_PER_DEG;
    const TileCell cell{46, 7};
    const std::vector<MercatorTile> plan = terrarium_plan(cell, lat, lon);
    // A plane is sampled exactly (up to rounding to whole metres); waves within what the pixels
    // of each zoom resolve.
    auto plane = [](double la, double lo) { return 1000 + 500 * (la - 46) + 300 * (lo - 7); };
    // The plane allows whole-metre rounding plus slack, at 1.01 m; the waves get 40 m.
    for (const auto& [field, tolerance] :
         std::vector<std::pair<tt::HeightField, double>>{{plane, 1.01}, {waves, 40}}) {
        auto tile = read_tile("N46E007.hgt", std::make_shared<const Bytes>(terrarium_cell_hgt(
                                                 cell, pieces_over(plan, field))));
        ASSERT_TRUE(tile) << tile.error();
        double worst = 0;
        // Strides of 37 and 41 give a sparse grid of posts. Row 0 is the north edge, so latitude
        // falls as the row rises; row POSTS_3_SECONDS-1 gives cell.lat.
        for (int row = 0; row < POSTS_3_SECONDS; row += 37)
            for (int col = 0; col < POSTS_3_SECONDS; col += 41) {
                const double la = cell.lat + 1 - double(row) / (POSTS_3_SECONDS - 1);
                const double lo = cell.lon + double(col) / (POSTS_3_SECONDS - 1);
                const int post = tile_post(tile.value(), std::size_t(row) * POSTS_3_SECONDS + col);
                worst = std::max(worst, std::abs(post - field(la, lo)));
            }
        EXPECT_LE(worst, tolerance);
    }
    // A post no piece holds is void, never zero.
    std::vector<TerrariumPiece> pieces = pieces_over(plan, plane);
    // Dropping the first planned piece leaves a hole, and the check below relies on that piece
    // having held post 0, the north-west corner.
    pieces.erase(pieces.begin());
    auto holed =
        read_tile("N46E007.hgt", std::make_shared<const Bytes>(terrarium_cell_hgt(cell, pieces)));
    ASSERT_TRUE(holed);
    EXPECT_EQ(tile_post(holed.value(), 0), VOID_HEIGHT);
}

TEST(Terrarium, HeightsArePackedRedGreenBlue) {
    // A constant negative, fractional height checks that the red, green and blue packing keeps
    // sign and fraction; 65536 is one height per pixel of a 256 by 256 tile.
    auto heights =
        terrarium_heights(tt::terrarium_png(12, 2136, 1446, [](double, double) { return -11.25; }));
    ASSERT_TRUE(heights) << heights.error();
    EXPECT_EQ(heights.value().size(), 65536u);
    EXPECT_FLOAT_EQ(heights.value()[300], -11.25f);
    // A zoom 0 tile, the whole map in one image, must also decode.
    auto small = terrarium_heights(tt::terrarium_png(0, 0, 0, [](double, double) { return 0.0; }));
    ASSERT_TRUE(small);
}
