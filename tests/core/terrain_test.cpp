#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/terrain.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace tarnik;
namespace tt = tarnik::testing;
using tt::HeightField;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double BASE = 500; // metres, the plain every made-up scene stands on

// The viewpoint of most scenes: on a post of N46E007, 100 m above the plain.
constexpr double VIEW_LAT = 46.5, VIEW_LON = 7.5, VIEW_HEIGHT = 600;

HeightField plain() {
    return [](double, double) { return BASE; };
}

// An east-west ridge whose crest runs along `crest_lat` at `crest` metres, falling linearly to the
// plain within `half_width` metres on either side.
HeightField ridge(double crest_lat, double crest, double half_width) {
    return [=](double lat, double) {
        const double off = std::abs(tt::metres_north(crest_lat, lat));
        return BASE + (crest - BASE) * std::max(0.0, 1 - off / half_width);
    };
}

// A cone with its apex on (lat, lon) at `apex` metres and its foot `radius` metres around.
HeightField cone(double apex_lat, double apex_lon, double apex, double radius) {
    return [=](double lat, double lon) {
        const double north = tt::metres_north(apex_lat, lat);
        const double east = tt::metres_east(apex_lat, apex_lon, lon);
        return BASE + (apex - BASE) * std::max(0.0, 1 - std::hypot(north, east) / radius);
    };
}

// A summit at (lat, lon) degrees with alph and dist as the panorama derives them from the view.
Hill summit(double view_lat, double view_lon, double lat, double lon, double height) {
    Panorama pano;
    pano.view_lat = view_lat * RAD_PER_DEG;
    pano.view_lon = view_lon * RAD_PER_DEG;
    Hill hill;
    hill.lat = lat * RAD_PER_DEG;
    hill.lon = lon * RAD_PER_DEG;
    hill.height = height;
    pano.hills = {hill};
    update_angles(pano);
    return pano.hills[0];
}

// The panorama's elevation angle of a point due north of the viewpoint on the meridian.
double angle_north(double view_lat, double view_height, double lat, double height) {
    return elevation_angle(view_lat * RAD_PER_DEG, view_height, lat * RAD_PER_DEG, height,
                           (lat - view_lat) * RAD_PER_DEG);
}

// The height a summit at `lat` due north needs to be seen at `angle`.
double height_seen_at(double view_lat, double view_height, double lat, double angle) {
    double lo = -1000, hi = 20000;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (angle_north(view_lat, view_height, lat, mid) < angle ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

TerrainEye eye_at(TileCache& cache, double lat, double lon, double height) {
    return terrain_eye(cache, lat * RAD_PER_DEG, lon * RAD_PER_DEG, height);
}

} // namespace

TEST(TileNames, CellsFromNamesAndBack) {
    struct Case {
        const char* name;
        bool ok;
        TileCell cell;
    };
    const Case cases[] = {
        {"N45E007.hgt", true, {45, 7}},
        {"dir/sub/S01W072.hgt.zip", true, {-1, -72}},
        {"n00e000.HGT", true, {0, 0}},
        {"N45E007.SRTMGL1.hgt.zip", true, {45, 7}},
        {"S90W180.hgt", true, {-90, -180}},
        {"N89E179.hgt.gz", true, {89, 179}},
        {"N45E007", false, {}},
        {"N45E007hgt", false, {}},
        {"X45E007.hgt", false, {}},
        {"N45X007.hgt", false, {}},
        {"N4aE007.hgt", false, {}},
        {"N90E000.hgt", false, {}},
        {"N45E180.hgt", false, {}},
        {"N45E07.hgt", false, {}},
        {"tile.hgt", false, {}},
        {"", false, {}},
    };
    for (const Case& c : cases) {
        auto cell = tile_cell_from_name(c.name);
        ASSERT_EQ(cell.ok(), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(cell.error(), "the name does not name a tile cell (like N45E007.hgt)");
            continue;
        }
        EXPECT_EQ(cell.value(), c.cell) << c.name;
        auto back = tile_cell_from_name(tile_cell_name(c.cell) + ".hgt");
        ASSERT_TRUE(back.ok()) << tile_cell_name(c.cell);
        EXPECT_EQ(back.value(), c.cell);
    }
    EXPECT_EQ(tile_cell_name({-1, -72}), "S01W072");
    EXPECT_EQ(tile_cell_name({45, 7}), "N45E007");
}

// Every packing reads back the same posts: row 0 north, column 0 west, voids kept.
TEST(TileReader, PackingsRoundTrip) {
    const TileCell cell{46, 7};
    const HeightField field = [](double lat, double lon) {
        if (std::abs(lat - 46.25) < 1e-9 && std::abs(lon - 7.75) < 1e-9) return NaN;
        return 1000 + 2000 * (lat - 46) - 700 * (lon - 7);
    };
    const Bytes hgt = tt::hgt_bytes(cell, field);
    const std::pair<std::string, Bytes> packings[] = {
        {"N46E007.hgt", hgt},
        {"n46e007.HGT", hgt},
        {"N46E007.hgt.gz", tt::gzip_bytes(hgt)},
        {"N46E007.hgt.zip", tt::zip_bytes({{"N46E007.hgt", hgt}})},
        {"N46E007.SRTMGL3.hgt.zip", tt::zip_bytes({{"srtm/N46E007.hgt", hgt}}, false)},
    };
    for (const auto& [name, bytes] : packings) {
        auto tile = read_tile(name, bytes);
        ASSERT_TRUE(tile.ok()) << name << ": " << tile.error();
        const Tile& t = tile.value();
        EXPECT_EQ(t.cell, cell);
        ASSERT_EQ(t.posts, POSTS_3_SECONDS);
        EXPECT_EQ(t.source_seconds, 3);
        EXPECT_EQ(tile_post(t, 0), 3000);                       // north-west corner: 1000 + 2000
        EXPECT_EQ(tile_post(t, 1200), 2300);                    // north-east corner
        EXPECT_EQ(tile_post(t, 1200 * 1201), 1000);             // south-west corner
        EXPECT_EQ(tile_post(t, 900 * 1201 + 900), VOID_HEIGHT); // 46.25° N, 7.75° E
        EXPECT_EQ(tile_post(t, 600 * 1201 + 300), 1825);        // 46.5° N, 7.25° E
    }
}

// A 1″ tile keeps every third post, so it costs what a 3″ tile costs.
TEST(TileReader, OneSecondTilesAreThinnedToThreeSeconds) {
    const HeightField field = [](double lat, double lon) {
        return std::fmod((lat - 46) * 360000 + (lon - 7) * 7200, 30000);
    };
    const Bytes one_second = tt::hgt_bytes({46, 7}, field, POSTS_1_SECOND);
    auto tile = read_tile("N46E007.hgt", one_second);
    ASSERT_TRUE(tile.ok()) << tile.error();
    EXPECT_EQ(tile.value().posts, POSTS_3_SECONDS);
    EXPECT_EQ(tile.value().source_seconds, 1);
    for (int row : {0, 1, 599, 1200}) {
        for (int col : {0, 7, 1200}) {
            const std::size_t at =
                (std::size_t(row) * 3 * POSTS_1_SECOND + std::size_t(col) * 3) * 2;
            const auto expected =
                static_cast<std::int16_t>(one_second[at] << 8 | one_second[at + 1]);
            EXPECT_EQ(tile_post(tile.value(), std::size_t(row) * 1201 + col), expected)
                << row << "," << col;
        }
    }
}

TEST(TileReader, RejectsWhatIsNotOneTile) {
    const Bytes hgt = tt::hgt_bytes({46, 7}, plain());
    const Bytes small(1000, 0);
    Bytes too_big(std::size_t{25934402} + 2, 0);
    Bytes damaged_zip = tt::zip_bytes({{"N46E007.hgt", hgt}});
    damaged_zip[100] ^= 0xFF;
    const struct {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"N46E007.hgt", small, "wrong size: 1000 bytes (a tile has 2884802 or 25934402)"},
        {"tile.hgt", hgt, "the name does not name a tile cell (like N45E007.hgt)"},
        {"N46E007.tif", hgt, "not a tile file: the name must end in .hgt, .hgt.gz or .zip"},
        {"N46E007.hgt.gz", hgt, "gunzip: incorrect header check"},
        {"N46E007.hgt.gz", tt::gzip_bytes(too_big), "gunzip: unpacks to more than 25934402 bytes"},
        {"N46E007.hgt.gz", tt::gzip_bytes(small),
         "wrong size: 1000 bytes (a tile has 2884802 or 25934402)"},
        {"N46E007.hgt.zip", hgt, "not a zip file"},
        {"N46E007.zip", tt::zip_bytes({{"readme.txt", small}}),
         "a zip file must hold exactly one .hgt tile, this one holds 0"},
        {"N46E007.zip", tt::zip_bytes({{"N46E007.hgt", hgt}, {"N46E008.hgt", hgt}}),
         "a zip file must hold exactly one .hgt tile, this one holds 2"},
        {"N46E007.zip", tt::zip_bytes({{"N47E007.hgt", hgt}}),
         "the zip file holds N47E007.hgt, not the tile N46E007"},
        {"N46E007.zip", tt::zip_bytes({{"N46E007.hgt", small}}),
         "wrong size: 1000 bytes (a tile has 2884802 or 25934402)"},
        {"N46E007.zip", damaged_zip,
         "damaged zip file: N46E007.hgt does not unpack to its stated size"},
    };
    for (const auto& c : cases) {
        auto tile = read_tile(c.name, c.bytes);
        ASSERT_FALSE(tile.ok()) << c.name << " " << c.error;
        EXPECT_EQ(tile.error(), c.error) << c.name;
    }
}

TEST(TileSource, IndexesFilesByCell) {
    const Bytes hgt = tt::hgt_bytes({46, 7}, plain());
    auto bad_name = memory_tile_source({{"photo.jpg", hgt}});
    ASSERT_FALSE(bad_name.ok());
    EXPECT_EQ(bad_name.error(), "photo.jpg: the name does not name a tile cell (like N45E007.hgt)");
    auto twice = memory_tile_source({{"N46E007.hgt", hgt}, {"n46e007.hgt.zip", hgt}});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error(), "two files for the tile N46E007: N46E007.hgt and n46e007.hgt.zip");

    auto source = memory_tile_source({{"N46E007.hgt", hgt}, {"N47E007.hgt", Bytes(10, 0)}});
    ASSERT_TRUE(source.ok());
    auto found = source.value()({46, 7});
    ASSERT_TRUE(found.ok());
    ASSERT_TRUE(found.value().has_value());
    EXPECT_EQ(found.value()->cell, (TileCell{46, 7}));
    EXPECT_FALSE(source.value()({48, 7}).value().has_value());
    auto bad = source.value()({47, 7});
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "N47E007.hgt: wrong size: 10 bytes (a tile has 2884802 or 25934402)");
}

// Between posts the height is bilinear, so a plane comes back exactly; a void post or a missing
// tile is unknown, never zero.
TEST(TerrainHeight, BilinearAndUnknown) {
    const HeightField field = [](double lat, double lon) {
        if (lat > 46.8 && lat < 46.9 && lon > 7.1 && lon < 7.2) return NaN;
        return 1000 + 1200 * (lat - 46) + 600 * (lon - 7);
    };
    TileCache cache = tt::field_cache({{46, 7}}, field);
    const struct {
        double lat, lon, height;
    } cases[] = {
        {46.5, 7.5, 1900},    {46.123456, 7.654321, 1000 + 1200 * 0.123456 + 600 * 0.654321},
        {46.0, 7.0, 1000},    {46.85, 7.15, NaN}, // inside the voids
        {47.5, 7.5, NaN},                         // no tile
        {46.5, -352.5, 1900},                     // the same cell, a turn further west
    };
    for (const auto& c : cases) {
        const double h = terrain_height(cache, c.lat * RAD_PER_DEG, c.lon * RAD_PER_DEG);
        if (std::isnan(c.height)) {
            EXPECT_TRUE(std::isnan(h)) << c.lat << " " << c.lon << " " << h;
        } else {
            EXPECT_NEAR(h, c.height, 0.5) << c.lat << " " << c.lon; // posts are whole metres
        }
    }
}

// Memory stays within the bound, the least recently used tile goes first, and a cell without a
// tile or with a bad file is asked for once.
TEST(TileCache, BoundedAndRemembersMisses) {
    std::vector<TileFile> files;
    for (int lon : {7, 8, 9})
        files.push_back({tile_cell_name({46, lon}) + ".hgt", tt::hgt_bytes({46, lon}, plain())});
    files.push_back({"N47E007.hgt", Bytes(10, 0)});
    int asked = 0;
    TileSource files_source = memory_tile_source(std::move(files)).value();
    TileCache cache;
    cache.source = [&](TileCell cell) {
        ++asked;
        return files_source(cell);
    };
    const std::size_t one_tile = tile_memory(*cached_tile(cache, {46, 7}));
    cache.max_bytes = 2 * one_tile;

    cached_tile(cache, {46, 8});
    cached_tile(cache, {46, 7}); // now N46E008 is the least recently used
    cached_tile(cache, {46, 9}); // drops N46E008
    EXPECT_EQ(cache.bytes, 2 * one_tile);
    EXPECT_EQ(cache.peak_bytes, 2 * one_tile);
    EXPECT_EQ(cache.reads, 3u);
    cached_tile(cache, {46, 7});
    EXPECT_EQ(cache.reads, 3u);
    cached_tile(cache, {46, 8});
    EXPECT_EQ(cache.reads, 4u);

    asked = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cached_tile(cache, {50, 7}), nullptr);
        EXPECT_EQ(cached_tile(cache, {47, 7}), nullptr);
    }
    EXPECT_EQ(asked, 2);
    ASSERT_EQ(cache.problems.size(), 1u);
    EXPECT_EQ(cache.problems[0],
              "N47E007.hgt: wrong size: 10 bytes (a tile has 2884802 or 25934402)");
}

// A 3″ .hgt file the source holds is read in place: its tile costs the cache only the block
// maxima. Posts unpacked from a packed file, or copied from bytes nobody keeps, count in full.
TEST(TileCache, CountsTheMemoryDroppingATileFrees) {
    const Bytes hgt = tt::hgt_bytes({46, 7}, plain());
    TileCache cache;
    cache.source =
        memory_tile_source({{"N46E007.hgt", hgt}, {"N46E008.hgt.gz", tt::gzip_bytes(hgt)}}).value();
    const std::size_t in_place = tile_memory(*cached_tile(cache, {46, 7}));
    const std::size_t unpacked = tile_memory(*cached_tile(cache, {46, 8}));
    EXPECT_LT(in_place, std::size_t{20000});
    EXPECT_EQ(unpacked, in_place + hgt.size());
    EXPECT_EQ(cache.bytes, in_place + unpacked);
    EXPECT_EQ(tile_memory(read_tile("N46E007.hgt", hgt).value()), unpacked);
}

// The made-up scenes, each with its verdict worked out from the elevation angles of the ridge
// crest and the summit (the panorama's angles: Earth radius, curvature, refraction).
TEST(TerrainHides, Scenes) {
    // Ridge 5.56 km north of the viewpoint (crest on post row 46.55°), 1500 m high: from 600 m
    // its crest stands at about 9.1°. The summits stand 16.7 km north on the same meridian.
    const double ridge_angle = angle_north(VIEW_LAT, VIEW_HEIGHT, 46.55, 1500);
    auto behind_ridge = [&](double above) {
        return height_seen_at(VIEW_LAT, VIEW_HEIGHT, 46.65, ridge_angle + above);
    };
    // The same ridge with a void over its crest where the summit's ray crosses it.
    const HeightField ridge_field = ridge(46.55, 1500, 1000);
    const HeightField voided = [&](double lat, double lon) {
        const bool on_crest =
            std::abs(tt::metres_north(46.55, lat)) < 1100 && std::abs(lon - 7.5) < 0.02;
        return on_crest ? NaN : ridge_field(lat, lon);
    };
    // The same ridge along the seam between N46E007 and N47E007, 5.56 km north of a viewpoint at
    // 46.95° N.
    const double seam_angle = angle_north(46.95, VIEW_HEIGHT, 47.0, 1500);
    auto behind_seam = [&](double above) {
        return height_seen_at(46.95, VIEW_HEIGHT, 47.1, seam_angle + above);
    };
    // 250 km north over the plain: at 600 m the plain's own curved horizon, near 36 km out, lies
    // about 0.0052 rad below level. A 3000 m summit there is at about -0.0075 rad (2400 m rise,
    // 4.9 km of curvature drop, 0.0025 rad of refraction): hidden by the plain. 8000 m is at
    // about +0.0125 rad: clear.
    const double far_lat = VIEW_LAT + 250000 / MEAN_EARTH_RADIUS / RAD_PER_DEG;

    const struct {
        const char* scene;
        std::vector<TileCell> cells;
        HeightField field;
        double view_lat, view_height;
        double summit_lat, summit_height;
        bool hidden;
    } cases[] = {
        {"cone summit seen from the plain",
         {{46, 7}},
         cone(46.6, 7.5, 2500, 3000),
         VIEW_LAT,
         VIEW_HEIGHT,
         46.6,
         2500,
         false},
        {"ridge well below the summit",
         {{46, 7}},
         ridge_field,
         VIEW_LAT,
         VIEW_HEIGHT,
         46.65,
         behind_ridge(0.01),
         false},
        {"summit 0.002 rad above the ridge",
         {{46, 7}},
         ridge_field,
         VIEW_LAT,
         VIEW_HEIGHT,
         46.65,
         behind_ridge(0.002),
         false},
        {"summit 0.0003 rad below the ridge: within the tolerance",
         {{46, 7}},
         ridge_field,
         VIEW_LAT,
         VIEW_HEIGHT,
         46.65,
         behind_ridge(-0.0003),
         false},
        {"summit 0.002 rad below the ridge",
         {{46, 7}},
         ridge_field,
         VIEW_LAT,
         VIEW_HEIGHT,
         46.65,
         behind_ridge(-0.002),
         true},
        {"summit far below the ridge",
         {{46, 7}},
         ridge_field,
         VIEW_LAT,
         VIEW_HEIGHT,
         46.65,
         1000,
         true},
        {"void over the crest hides nothing",
         {{46, 7}},
         voided,
         VIEW_LAT,
         VIEW_HEIGHT,
         46.65,
         behind_ridge(-0.002),
         false},
        {"no tiles at all", {}, ridge_field, VIEW_LAT, VIEW_HEIGHT, 46.65, 1000, false},
        {"ridge on the seam, summit below it",
         {{46, 7}, {47, 7}},
         ridge(47.0, 1500, 1000),
         46.95,
         VIEW_HEIGHT,
         47.1,
         behind_seam(-0.002),
         true},
        {"ridge on the seam, summit above it",
         {{46, 7}, {47, 7}},
         ridge(47.0, 1500, 1000),
         46.95,
         VIEW_HEIGHT,
         47.1,
         behind_seam(0.002),
         false},
        {"3000 m summit 250 km out, below the curved horizon",
         {{46, 7}, {47, 7}, {48, 7}},
         plain(),
         VIEW_LAT,
         VIEW_HEIGHT,
         far_lat,
         3000,
         true},
        {"8000 m summit 250 km out, above it",
         {{46, 7}, {47, 7}, {48, 7}},
         plain(),
         VIEW_LAT,
         VIEW_HEIGHT,
         far_lat,
         8000,
         false},
        {"viewpoint below ground is lifted and sees the cone",
         {{46, 7}},
         cone(46.6, 7.5, 2500, 3000),
         VIEW_LAT,
         0,
         46.6,
         2500,
         false},
    };
    for (const auto& c : cases) {
        TileCache cache = tt::field_cache(c.cells, c.field);
        const TerrainEye eye = eye_at(cache, c.view_lat, VIEW_LON, c.view_height);
        const Hill hill = summit(c.view_lat, VIEW_LON, c.summit_lat, VIEW_LON, c.summit_height);
        EXPECT_EQ(terrain_hides(cache, eye, hill), c.hidden) << c.scene;
    }
}

TEST(TerrainEye, LiftedOnlyBelowKnownGround) {
    TileCache cache = tt::field_cache({{46, 7}}, plain());
    const struct {
        double lat, height;
        bool lifted;
        double eye_height, ground;
    } cases[] = {
        {VIEW_LAT, 0, true, 502, 500},    {VIEW_LAT, 499.9, true, 502, 500},
        {VIEW_LAT, 500, false, 500, 500}, {VIEW_LAT, 600, false, 600, 500},
        {47.5, 0, false, 0, NaN}, // no tile: nothing to lift it onto
    };
    for (const auto& c : cases) {
        const TerrainEye eye = eye_at(cache, c.lat, VIEW_LON, c.height);
        EXPECT_EQ(eye.lifted, c.lifted) << c.height;
        EXPECT_DOUBLE_EQ(eye.height, c.eye_height) << c.height;
        if (std::isnan(c.ground)) {
            EXPECT_TRUE(std::isnan(eye.ground));
        } else {
            EXPECT_DOUBLE_EQ(eye.ground, c.ground);
        }
    }
    // Without the lift the eye would sit inside the plain, which would hide everything.
    const Hill cone_summit = summit(VIEW_LAT, VIEW_LON, 46.6, VIEW_LON, 2500);
    TileCache cone_cache = tt::field_cache({{46, 7}}, cone(46.6, 7.5, 2500, 3000));
    const TerrainEye buried{VIEW_LAT * RAD_PER_DEG, VIEW_LON * RAD_PER_DEG, 0, 500, false};
    EXPECT_TRUE(terrain_hides(cone_cache, buried, cone_summit));
}

// A summit's own post on the horizon agrees with the panorama's angle for its peak.
TEST(Horizon, SummitPostAgreesWithItsPeak) {
    TileCache cache = tt::field_cache({{46, 7}}, cone(46.6, 7.5, 2500, 3000));
    const TerrainEye eye = eye_at(cache, VIEW_LAT, VIEW_LON, VIEW_HEIGHT);
    const Hill peak = summit(VIEW_LAT, VIEW_LON, 46.6, VIEW_LON, 2500);
    const double peak_elev = elevation_angle(eye.lat, eye.height, peak.lat, peak.height, peak.dist);
    HorizonSpan span;
    span.from = 0;
    span.to = 0.5 * span.step;
    const std::vector<HorizonPoint> horizon = compute_horizon(cache, eye, span);
    ASSERT_EQ(horizon.size(), 1u);
    EXPECT_NEAR(horizon[0].elev, peak_elev, 1e-8);
    EXPECT_NEAR(horizon[0].distance, peak.dist * MEAN_EARTH_RADIUS, 0.01);
    EXPECT_NEAR(horizon[0].height, 2500, 1e-6);
}

// Over a plain the horizon is where the curved ground turns away: the largest elevation angle of
// the plain along each ray, found here by scanning every metre. Looking east, 100 m above the
// plain, that is about -0.0052 rad at about 38 km: with refraction adding 1.0e-8 rad per metre of
// sight, the angle -100/x - x/(2R) + 1.0e-8 x peaks where 100/x² = 1/(2R) - 1.0e-8, at x = 38.2 km,
// and is -0.00262 - 0.00262 there. Looking north the plain lies lower and looking south higher, as
// the Earth's radius at latitude, which the panorama's angles use, shrinks towards the pole.
TEST(Horizon, PlainMatchesScanOfDistances) {
    std::vector<TileCell> cells;
    for (int lat : {45, 46, 47})
        for (int lon : {6, 7, 8})
            cells.push_back({lat, lon});
    TileCache cache = tt::field_cache(cells, plain());
    const TerrainEye eye = eye_at(cache, VIEW_LAT, VIEW_LON, VIEW_HEIGHT);
    HorizonSpan span;
    span.step = 45 * RAD_PER_DEG;
    span.max_distance = 60000;
    const std::vector<HorizonPoint> horizon = compute_horizon(cache, eye, span);
    ASSERT_EQ(horizon.size(), 8u);
    Panorama pano;
    pano.view_lat = eye.lat;
    pano.view_lon = eye.lon;
    for (const HorizonPoint& point : horizon) {
        double scanned = -1, at_distance = 0;
        for (double s = 30; s <= 60000; s += 1) {
            const Hill at = tt::hill_at(pano, point.alph, s, BASE);
            const double angle =
                elevation_angle(eye.lat, eye.height, at.lat, BASE, s / MEAN_EARTH_RADIUS);
            if (angle > scanned) {
                scanned = angle;
                at_distance = s;
            }
        }
        if (std::abs(point.alph - PI / 2) < 1e-9) {
            EXPECT_NEAR(scanned, -0.0052, 0.0002);
            EXPECT_NEAR(at_distance, 38200, 500);
        }
        EXPECT_NEAR(point.elev, scanned, 1e-7) << point.alph;
        EXPECT_NEAR(point.distance, at_distance, 200) << point.alph;
        EXPECT_NEAR(point.height, BASE, 1e-9);
    }
}

// The chunks and pieces a walk skips never hold the horizon: the fast horizon against a plain
// scan of the bilinear surface every few metres, on rough made-up terrain, near and far (over
// four tiles from near their common corner, where the walk crosses their seams).
TEST(Horizon, MatchesDenseScanOnRoughTerrain) {
    const HeightField rough = [](double lat, double lon) {
        const double y = (lat - 46.5) * 111.0, x = (lon - 7.5) * 76.0; // kilometres
        return 1500 + 700 * std::sin(0.9 * x + 0.3) * std::cos(0.7 * y) +
               250 * std::sin(2.3 * x - 1.7 * y) + 90 * std::cos(5.1 * y + 3.3 * x);
    };
    const struct {
        std::vector<TileCell> cells;
        double lat, lon, height, step_deg, max_distance, scan_step;
    } cases[] = {
        {{{46, 7}}, VIEW_LAT, VIEW_LON, 2600, 10, 20000, 1},
        {{{45, 7}, {45, 8}, {46, 7}, {46, 8}}, 46.02, 7.97, 2900, 15, 90000, 3},
    };
    for (const auto& c : cases) {
        TileCache cache = tt::field_cache(c.cells, rough);
        const TerrainEye eye = eye_at(cache, c.lat, c.lon, c.height);
        HorizonSpan span;
        span.step = c.step_deg * RAD_PER_DEG;
        span.max_distance = c.max_distance;
        const std::vector<HorizonPoint> horizon = compute_horizon(cache, eye, span);
        ASSERT_EQ(horizon.size(), std::size_t(360 / c.step_deg));
        Panorama pano;
        pano.view_lat = eye.lat;
        pano.view_lon = eye.lon;
        for (const HorizonPoint& point : horizon) {
            double scanned = -1, scan_at = 0;
            for (double s = 30; s <= c.max_distance; s += c.scan_step) {
                const Hill at = tt::hill_at(pano, point.alph, s, 0);
                const double h = terrain_height(cache, at.lat, at.lon);
                const double e =
                    elevation_angle(eye.lat, eye.height, at.lat, h, s / MEAN_EARTH_RADIUS);
                if (e > scanned) {
                    scanned = e;
                    scan_at = s;
                }
            }
            // The walk reads heights only where the ray crosses the lines between posts, where
            // the surface along the ray has its corners: it may only miss the gentle bulges
            // between them.
            EXPECT_NEAR(point.elev, scanned, 1e-4) << c.lat << " " << point.alph / RAD_PER_DEG;
            EXPECT_NEAR(point.distance, scan_at, 100) << c.lat << " " << point.alph / RAD_PER_DEG;
        }
    }
}

TEST(Horizon, SpansWrapAroundNorthAndSkipUnknownTerrain) {
    TileCache cache = tt::field_cache({{46, 7}}, plain());
    const TerrainEye eye = eye_at(cache, VIEW_LAT, VIEW_LON, VIEW_HEIGHT);
    HorizonSpan span;
    span.from = 350 * RAD_PER_DEG;
    span.to = 10 * RAD_PER_DEG;
    span.step = 1 * RAD_PER_DEG;
    span.max_distance = 10000;
    const std::vector<HorizonPoint> horizon = compute_horizon(cache, eye, span);
    ASSERT_EQ(horizon.size(), 20u);
    EXPECT_NEAR(horizon[0].alph, 350 * RAD_PER_DEG, 1e-12);
    EXPECT_NEAR(horizon[10].alph, 0, 1e-12);
    EXPECT_NEAR(horizon[19].alph, 9 * RAD_PER_DEG, 1e-12);

    TileCache empty;
    const std::vector<HorizonPoint> unknown = compute_horizon(empty, eye, span);
    ASSERT_EQ(unknown.size(), 20u);
    EXPECT_TRUE(std::isnan(unknown[3].elev));
    EXPECT_TRUE(std::isnan(unknown[3].distance));
    span.step = 0;
    EXPECT_TRUE(compute_horizon(cache, eye, span).empty());

    // Two turns further east is the same place; a viewpoint that is not a number sees nothing.
    span.step = 1 * RAD_PER_DEG;
    TerrainEye turned = eye;
    turned.lon += 2 * TWO_PI;
    EXPECT_NEAR(compute_horizon(cache, turned, span)[5].elev, horizon[5].elev, 1e-9);
    TerrainEye lost = eye;
    lost.lat = NaN;
    EXPECT_TRUE(std::isnan(compute_horizon(cache, lost, span)[5].elev));
    EXPECT_TRUE(std::isnan(terrain_height(cache, NaN, 0)));
    EXPECT_FALSE(terrain_hides(cache, lost, summit(VIEW_LAT, VIEW_LON, 46.6, VIEW_LON, 100)));
}

// In the panorama a summit behind the ridge gets TERRAIN_HIDDEN beside, not instead of, the
// summit-angle rule; a new heading keeps the verdicts, a new viewpoint or no tiles drop them.
TEST(PanoramaTerrain, FlagsCloseHillsBehindTerrain) {
    TileCache cache = tt::field_cache({{46, 7}}, ridge(46.55, 1500, 1000));
    const double ridge_angle = angle_north(VIEW_LAT, VIEW_HEIGHT, 46.55, 1500);
    Panorama pano;
    std::vector<Hill> hills(2);
    hills[0].lat = 46.65 * RAD_PER_DEG; // behind and below the ridge
    hills[0].height = height_seen_at(VIEW_LAT, VIEW_HEIGHT, 46.65, ridge_angle - 0.003);
    hills[1].lat = 46.65 * RAD_PER_DEG; // 0.2° east of it and well above the ridge
    hills[1].lon = 7.7 * RAD_PER_DEG;
    hills[1].height = 4000;
    hills[0].lon = VIEW_LON * RAD_PER_DEG;
    add_hills(pano, hills);
    pano.height_dist_ratio = 0.01;
    pano.view_lat = VIEW_LAT * RAD_PER_DEG;
    pano.view_lon = VIEW_LON * RAD_PER_DEG;
    pano.view_height = VIEW_HEIGHT;
    update_angles(pano);
    ASSERT_EQ(pano.close.size(), 2u);
    EXPECT_FALSE(pano.hills[0].flags & TERRAIN_HIDDEN);

    set_terrain(pano, &cache);
    EXPECT_TRUE(pano.hills[0].flags & TERRAIN_HIDDEN);
    EXPECT_FALSE(pano.hills[1].flags & TERRAIN_HIDDEN);
    EXPECT_FALSE(pano.hills[0].flags & HIDDEN); // the summits alone do not hide it
    EXPECT_FALSE(pano.terrain.eye.lifted);

    const std::uint64_t reads = cache.reads;
    pano.params.c_view = 1.0;
    update_visible_mountains(pano);
    pano.height_dist_ratio = 0.02;
    update_close_mountains(pano);
    EXPECT_EQ(pano.terrain.verdicts[0], PanoramaTerrain::COVERED);
    EXPECT_EQ(cache.reads, reads);
    EXPECT_TRUE(pano.hills[0].flags & TERRAIN_HIDDEN);

    pano.view_height = 0; // below the plain: lifted to 502 m, from where the ridge still hides it
    update_angles(pano);
    EXPECT_TRUE(pano.terrain.eye.lifted);
    EXPECT_DOUBLE_EQ(pano.terrain.eye.height, 502);
    EXPECT_TRUE(pano.hills[0].flags & TERRAIN_HIDDEN);

    set_terrain(pano, nullptr);
    EXPECT_FALSE(pano.hills[0].flags & TERRAIN_HIDDEN);
}
