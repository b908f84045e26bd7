/*
 * Checks the tile-cell geometry against plain references. distance_to_cell is tested against the
 * nearest of a dense grid of points in the cell. cells_for_view is tested against the cells met by
 * densely sampled rays, and for its ordering by distance or by view sector. cell_azimuths is
 * tested against sampled ray directions. The reference steps along great circles with destination,
 * then floors degrees into 1° cells with cell_of. The viewpoints near the antimeridian, near the
 * pole and on a cell corner test wraparound and seams.
 */
#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/terrain_cells.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

using namespace tarnik;

namespace {

using CellKey = std::pair<int, int>;

// A pair orders cells in std::set.
CellKey key(TileCell cell) {
    return {cell.lat, cell.lon};
}

// The point `distance` metres from (lat, lon) radians along azimuth `alph`, on the sphere.
std::pair<double, double> destination(double lat, double lon, double alph, double distance) {
    // d is the angular distance. p is the destination latitude, from the spherical law of cosines.
    // q is its longitude, left unwrapped because cell_of wraps it.
    const double d = distance / MEAN_EARTH_RADIUS;
    const double p =
        std::asin(std::sin(lat) * std::cos(d) + std::cos(lat) * std::sin(d) * std::cos(alph));
    const double q = lon + std::atan2(std::sin(alph) * std::sin(d) * std::cos(lat),
                                      std::cos(d) - std::sin(lat) * std::sin(p));
    return {p, q};
}

TileCell cell_of(double lat, double lon) {
    // The double fmod maps any longitude into [−180, 180), including negative ones. For example,
    // 180.3° becomes −179.7°, which is cell −180.
    const double lon_deg = std::fmod(std::fmod(lon / RAD_PER_DEG + 180, 360) + 360, 360) - 180;
    return TileCell{static_cast<int>(std::floor(lat / RAD_PER_DEG)),
                    static_cast<int>(std::floor(lon_deg))};
}

// The cells that rays from the viewpoint meet within `reach` metres, azimuths within
// `half_width` of `heading`, sampled densely: the plain reference.
std::set<CellKey> swept_cells(double lat, double lon, double reach, double heading,
                              double half_width) {
    std::set<CellKey> cells;
    // Rays are sampled every 0.1° of azimuth and every 400 m, so a 200 km reach gives 501
    // distances per ray.
    for (double a = -half_width; a <= half_width; a += 0.1 * RAD_PER_DEG)
        for (double d = 0; d <= reach; d += 400) {
            auto [p, q] = destination(lat, lon, heading + a, d);
            // A point landing exactly on 90° would floor into a cell that does not exist.
            if (p / RAD_PER_DEG < 90 && p / RAD_PER_DEG >= -90) cells.insert(key(cell_of(p, q)));
        }
    return cells;
}

struct Viewpoint {
    const char* name;
    double lat_deg, lon_deg;
};

const Viewpoint VIEWPOINTS[] = {
    {"Gornergrat", 45.9833, 7.7846},
    {"near the antimeridian", -41.2, 179.8},
    {"near the North Pole", 88.7, 20.0},
    {"on a cell corner", 46.0, 8.0},
};

} // namespace

TEST(TerrainCells, DistanceToCellMatchesTheNearestOfDensePoints) {
    const TileCell cells[] = {{45, 7}, {46, 7}, {44, 5}, {47, 9}, {45, 8}, {-42, -180}, {88, 100}};
    for (const Viewpoint& v : VIEWPOINTS) {
        const double lat = v.lat_deg * RAD_PER_DEG, lon = v.lon_deg * RAD_PER_DEG;
        for (TileCell cell : cells) {
            // The haversine distance is taken to a 401 × 401 grid that includes the cell's edges.
            // In latitude its spacing is 1/400°, about 278 m.
            double nearest = 1e300;
            for (int i = 0; i <= 400; ++i)
                for (int j = 0; j <= 400; ++j) {
                    const double p = (cell.lat + i / 400.0) * RAD_PER_DEG;
                    const double q = (cell.lon + j / 400.0) * RAD_PER_DEG;
                    const double s = std::sin((p - lat) / 2), t = std::sin((q - lon) / 2);
                    const double h = s * s + std::cos(lat) * std::cos(p) * t * t;
                    nearest = std::min(nearest, 2 * std::asin(std::sqrt(h)) * MEAN_EARTH_RADIUS);
                }
            // The grid's spacing is at most 280 m; the function may only be nearer than it.
            const double found = distance_to_cell(lat, lon, cell);
            EXPECT_LE(found, nearest + 1) << v.name << " " << tile_cell_name(cell);
            // The function can undercut the grid by up to about one spacing, since the true
            // nearest point may fall between grid points.
            EXPECT_GE(found, nearest - 300) << v.name << " " << tile_cell_name(cell);
        }
    }
}

TEST(TerrainCells, AllCellsWithinReachAndNoOthers) {
    for (const Viewpoint& v : VIEWPOINTS) {
        const double lat = v.lat_deg * RAD_PER_DEG, lon = v.lon_deg * RAD_PER_DEG;
        const std::vector<TileCell> cells = cells_for_view(lat, lon, 200000);
        std::set<CellKey> listed;
        for (TileCell cell : cells) {
            // A false .second from insert means the cell is listed twice.
            EXPECT_TRUE(listed.insert(key(cell)).second) << v.name << ": twice";
            EXPECT_LE(distance_to_cell(lat, lon, cell), 200000) << v.name;
            EXPECT_TRUE(cell.lat >= -90 && cell.lat <= 89 && cell.lon >= -180 && cell.lon <= 179);
        }
        // The sweep covers a full circle out to 199.5 km, 500 m inside the reach, so sampled
        // points near the limit are not judged against the exact boundary.
        for (const CellKey& swept : swept_cells(lat, lon, 199500, 0, PI))
            EXPECT_TRUE(listed.count(swept))
                << v.name << ": misses " << swept.first << " " << swept.second;
        // The list must be in nondecreasing order of distance.
        for (std::size_t i = 1; i < cells.size(); ++i)
            EXPECT_LE(distance_to_cell(lat, lon, cells[i - 1]),
                      distance_to_cell(lat, lon, cells[i]));
    }
    const auto gornergrat = cells_for_view(45.9833 * RAD_PER_DEG, 7.7846 * RAD_PER_DEG, 200000);
    // The viewpoint's own cell comes first. The next is N46E007, whose edge lies about 1.9 km
    // north.
    EXPECT_EQ(gornergrat.size(), 22u);
    EXPECT_EQ(tile_cell_name(gornergrat[0]), "N45E007");
    EXPECT_EQ(tile_cell_name(gornergrat[1]), "N46E007");
}

TEST(TerrainCells, CellsInTheViewComeFirst) {
    struct Case {
        Viewpoint at;
        double heading_deg, half_width_deg;
    };
    const Case cases[] = {
        {VIEWPOINTS[0], 265, 30},  // west from the Gornergrat
        {VIEWPOINTS[0], 0, 5},     // a narrow view north
        {VIEWPOINTS[1], 90, 40},   // across the antimeridian
        {VIEWPOINTS[3], 180, 100}, // wide, from a corner
    };
    for (const Case& c : cases) {
        const double lat = c.at.lat_deg * RAD_PER_DEG, lon = c.at.lon_deg * RAD_PER_DEG;
        const ViewSector sector{c.heading_deg * RAD_PER_DEG, c.half_width_deg * RAD_PER_DEG};
        const std::vector<TileCell> cells = cells_for_view(lat, lon, 200000, sector);
        // A sector changes the order of the cells, not which cells are listed.
        EXPECT_EQ(cells.size(), cells_for_view(lat, lon, 200000).size());
        const std::set<CellKey> seen =
            swept_cells(lat, lon, 199500, sector.heading, sector.half_width);
        // The swept cells lead the list; a cell only grazed by the sector may follow them.
        std::size_t first_unseen = cells.size();
        // Swept cells must sit before index seen.size() + 2, so at most two grazed cells may come
        // ahead of them. The check after the loop also requires the first unswept cell at or after
        // seen.size().
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (!seen.count(key(cells[i]))) {
                first_unseen = std::min(first_unseen, i);
            } else {
                EXPECT_LT(i, seen.size() + 2) << c.at.name << " " << tile_cell_name(cells[i]);
            }
        EXPECT_GE(first_unseen, seen.size()) << c.at.name;
    }
    // West from the Gornergrat, N46E006 (60 km west) comes before N45E008 (17 km east).
    const auto west = cells_for_view(45.9833 * RAD_PER_DEG, 7.7846 * RAD_PER_DEG, 200000,
                                     ViewSector{265 * RAD_PER_DEG, 30 * RAD_PER_DEG});
    // A name not in the list yields west.size().
    auto at = [&](const char* name) {
        return std::find_if(west.begin(), west.end(),
                            [&](TileCell c) { return tile_cell_name(c) == name; }) -
               west.begin();
    };
    EXPECT_LT(at("N46E006"), at("N45E008"));
}

TEST(TerrainCells, AzimuthRangesCoverTheCellsDirections) {
    const double lat = 45.9833 * RAD_PER_DEG, lon = 7.7846 * RAD_PER_DEG;
    auto range = cell_azimuths(lat, lon, 200000, TileCell{45, 7});
    ASSERT_TRUE(range);
    // The viewpoint's own cell can be met in every direction.
    EXPECT_GE(range->width, TWO_PI); // the viewpoint's own cell
    // N50E007 begins about 450 km north, beyond the 200 km reach, so no range comes back.
    EXPECT_FALSE(cell_azimuths(lat, lon, 200000, TileCell{50, 7}));
    for (TileCell cell : {TileCell{46, 6}, TileCell{44, 8}, TileCell{45, 9}}) {
        range = cell_azimuths(lat, lon, 200000, cell);
        ASSERT_TRUE(range) << tile_cell_name(cell);
        int claimed_in_vain = 0;
        // Directions are tried every 0.1°, walking out in 500 m steps. Any direction that meets
        // the cell must be in the range. Directions in the range that never meet it are counted,
        // and at most 4 of them, about 0.4°, are allowed.
        for (double a = 0; a < 360; a += 0.1) {
            bool meets = false;
            for (double d = 500; d <= 199500 && !meets; d += 500) {
                auto [p, q] = destination(lat, lon, a * RAD_PER_DEG, d);
                meets = cell_of(p, q) == cell;
            }
            if (meets)
                EXPECT_TRUE(in_range(*range, a * RAD_PER_DEG)) << tile_cell_name(cell) << " " << a;
            else if (in_range(*range, a * RAD_PER_DEG))
                ++claimed_in_vain;
        }
        // No more than the sampling's own blur at the range's ends.
        EXPECT_LE(claimed_in_vain, 4) << tile_cell_name(cell);
    }
}
