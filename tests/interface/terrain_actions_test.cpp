/*
 * Exercises the terrain actions on a synthetic elevation tile. load_terrain_tiles reads tile files
 * into state.terrain and marks the hills hidden behind terrain. refresh_skyline recomputes the
 * horizon only when the viewpoint or the tile set has changed, and set_use_terrain switches
 * terrain off and on. build_skyline_views projects the horizon for drawing. The fixture places a
 * viewpoint 100 m above a plain, with an east-west ridge to the north and two hills: one behind
 * the ridge, one over the open plain. Actions take and return PageState by value while updating
 * the shared Panorama, so each step moves the state back in.
 */
#include "interface/logic/terrain_actions.hpp"

#include "core/numbers.hpp"
#include "interface/logic/panel_actions.hpp"
#include "interface/logic/scene.hpp"
#include "interface/logic/view_actions.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarnik {
namespace {

namespace tt = tarnik::testing;

constexpr double BASE = 500;      // metres, the plain
constexpr double VIEW_LAT = 46.5; // degrees; the viewpoint stands 100 m above the plain
constexpr double VIEW_LON = 7.5;
// 0.05° of latitude is about 5.56 km. Roughly, ignoring curvature, the crest seen from the 600 m
// eye rises (2000 − 600) / 5560 ≈ 0.25 rad. The hill at 46.6°, about 11.1 km away, rises only
// (1500 − 600) / 11100 ≈ 0.08 rad.
constexpr double CREST_LAT = 46.55; // an east-west ridge 5.6 km north of the viewpoint
constexpr double CREST = 2000;      // metres

// The plain with the ridge, falling to the plain within 1 km on either side.
double ridge_field(double lat, double) {
    // Height falls linearly with distance from the crest line: 2000 m on it, 1250 m at 500 m off,
    // and the plain's 500 m from 1000 m off onward. Longitude plays no part.
    const double off = std::abs(tt::metres_north(CREST_LAT, lat));
    return BASE + (CREST - BASE) * std::max(0.0, 1 - off / 1000);
}

// N46E007 with the ridge, made once.
const Bytes& ridge_tile() {
    // As a function-local static, the bytes are built on the first call, and every later call
    // returns the same buffer.
    static const Bytes bytes = tt::hgt_bytes({46, 7}, ridge_field);
    return bytes;
}

TileRead file(std::string name, Bytes bytes) {
    return read_tile_file(std::move(name), std::move(bytes));
}

// Wraps one read in the vector that load_terrain_tiles takes; the read is moved in.
std::vector<TileRead> files(TileRead one) {
    std::vector<TileRead> list;
    list.push_back(std::move(one));
    return list;
}

Hill peak(double lat, double lon, double height) {
    Hill hill;
    // Hill positions are stored in radians, heights in metres.
    hill.lat = lat * RAD_PER_DEG;
    hill.lon = lon * RAD_PER_DEG;
    hill.height = height;
    return hill;
}

class TerrainActions : public ::testing::Test {
  protected:
    // These indices assume panorama.hills keeps the order in which SetUp passes the hills to
    // add_hills.
    static constexpr std::size_t BEHIND = 0; // 11 km north, lower than the ridge's angle
    static constexpr std::size_t CLEAR = 1;  // 5.6 km south, over the open plain

    Panorama panorama;
    PageState state;

    void SetUp() override {
        panorama.view_lat = VIEW_LAT * RAD_PER_DEG;
        panorama.view_lon = VIEW_LON * RAD_PER_DEG;
        // An eye height of 600 m puts the viewpoint 100 m above the 500 m plain.
        panorama.view_height = 600;
        std::vector<Hill> hills = {peak(46.6, 7.5, 1500), peak(46.45, 7.5, 1500)};
        add_hills(panorama, hills);
    }

    bool terrain_hidden(std::size_t hill) const {
        // A hill counts as hidden by terrain when its TERRAIN_HIDDEN flag bit is set.
        return (panorama.hills[hill].flags & TERRAIN_HIDDEN) != 0;
    }

    void load_ridge() {
        // Both steps come before any test reads the skyline: loading sets the tiles and the hidden
        // flags, and refresh_skyline brings the horizon up to date.
        state = load_terrain_tiles(std::move(state), panorama,
                                   files(file("N46E007.hgt", ridge_tile())));
        state = refresh_skyline(std::move(state), panorama);
    }
};

TEST_F(TerrainActions, LoadingTilesTurnsTerrainOnAndHidesThePeakBehindTheRidge) {
    EXPECT_EQ(terrain_line(state.terrain), "");
    EXPECT_FALSE(terrain_hidden(BEHIND));
    state = refresh_skyline(std::move(state), panorama);
    EXPECT_FALSE(state.terrain.skyline) << "no skyline without tiles";

    load_ridge();
    EXPECT_EQ(state.status, "Loaded 1 terrain tile");
    EXPECT_EQ(terrain_line(state.terrain), "Terrain: 1 tile (N46E007)");
    EXPECT_TRUE(state.terrain.use);
    // The panorama must point at the very tile set held by the page state, compared by address.
    EXPECT_EQ(panorama.terrain.tiles, state.terrain.tiles.get());
    EXPECT_TRUE(terrain_hidden(BEHIND));
    EXPECT_FALSE(terrain_hidden(CLEAR));

    ASSERT_TRUE(state.terrain.skyline);
    const std::vector<HorizonPoint>& points = state.terrain.skyline->points;
    ASSERT_EQ(points.size(), 7200u); // 360° in steps of 0.05°
    // Due north the crest, 5.56 km away, at the panorama's angle of its height.
    const double crest_km = tt::metres_north(VIEW_LAT, CREST_LAT) / 1000;
    // The crest must be found within 100 m of its 5.56 km distance and within 15 m of its 2000 m
    // height.
    EXPECT_NEAR(points[0].distance / 1000, crest_km, 0.1);
    EXPECT_NEAR(points[0].height, CREST, 15);
    // The horizon's elevation must agree, within 2e-4 rad, with elevation_angle for the same
    // point. The distance in metres becomes an angle by dividing by the earth radius at the
    // viewpoint's latitude.
    EXPECT_NEAR(points[0].elev,
                elevation_angle(panorama.view_lat, 600, CREST_LAT * RAD_PER_DEG, points[0].height,
                                points[0].distance / radius_at_latitude(panorama.view_lat)),
                2e-4);
    ASSERT_EQ(state.console.size(), 1u);
    // rfind(prefix, 0) == 0 tests that the line starts with the prefix, leaving the timing at its
    // end free.
    EXPECT_EQ(state.console[0].rfind("Horizon: 7200 azimuths to 200 km in ", 0), 0u)
        << state.console[0];
}

// Each bad file is named with the reader's own message, and the tile loaded before stays in use.
TEST_F(TerrainActions, ABadFileKeepsTheTilesLoadedBefore) {
    load_ridge();
    const std::shared_ptr<const Skyline> skyline = state.terrain.skyline;
    const std::uint32_t version = state.terrain.version;

    const Bytes noise = {0x1f, 0x8b, 0x08, 0x00, 0x42, 0x13, 0x99, 0xff, 0x00, 0x07};
    // Four failing inputs: a short run of zero bytes, correct bytes under a name that holds no
    // cell, a zip with no tile inside, and a .gz whose content does not unpack.
    const std::pair<std::string, Bytes> bad[] = {
        {"N46E008.hgt", Bytes(1000, 0)},
        {"ridge.hgt", ridge_tile()},
        {"N46E008.zip", tt::zip_bytes({{"readme.txt", Bytes(10, 'a')}})},
        {"N46E008.hgt.gz", noise},
    };
    for (const auto& [name, bytes] : bad) {
        state = load_terrain_tiles(std::move(state), panorama, files(file(name, bytes)));
        // The expected text is built from read_tile's own error for the same name and bytes, so
        // the status repeats the reader's message.
        EXPECT_EQ(state.status, "Failed to load " + name + ": " + read_tile(name, bytes).error());
        EXPECT_EQ(state.terrain.loaded.size(), 1u);
        // An unchanged version, and an unchanged skyline pointer after the refresh, show that the
        // failed load touched neither the tile set nor the horizon.
        EXPECT_EQ(state.terrain.version, version);
        EXPECT_TRUE(terrain_hidden(BEHIND));
        state = refresh_skyline(std::move(state), panorama);
        EXPECT_EQ(state.terrain.skyline, skyline) << name;
    }
    state = load_terrain_tiles(std::move(state), panorama,
                               files(read_tile_file("N46E008.hgt", Error{"permission denied"})));
    EXPECT_EQ(state.status, "Failed to load N46E008.hgt: permission denied");

    // A good file beside a bad one is still taken.
    std::vector<TileRead> mixed;
    // A lower-case, gzipped name for N46E008 goes in beside a 7-byte file that fails. The good
    // tile is added, and the status starts with the failure.
    mixed.push_back(file("n46e008.hgt.gz", tt::gzip_bytes(tt::hgt_bytes({46, 8}, ridge_field))));
    mixed.push_back(file("N47E007.hgt", Bytes(7, 0)));
    state = load_terrain_tiles(std::move(state), panorama, std::move(mixed));
    EXPECT_EQ(state.status.rfind("Failed to load N47E007.hgt: ", 0), 0u) << state.status;
    EXPECT_EQ(terrain_line(state.terrain), "Terrain: 2 tiles (N46E007, N46E008)");
    EXPECT_TRUE(terrain_hidden(BEHIND));

    // The tiles were read when loaded; the cache keeps no second copy of their posts.
    state = refresh_skyline(std::move(state), panorama);
    // reads is 2, one per loaded tile.
    EXPECT_EQ(state.terrain.tiles->reads, 2u);
    EXPECT_LT(state.terrain.tiles->peak_bytes, std::size_t{40000});
}

// Beyond MAX_TERRAIN_TILES cells no tile is added, though a loaded cell's tile may still be
// replaced; the status names three failures and counts the others.
TEST_F(TerrainActions, TilesBeyondTheLimitAreNotLoaded) {
    // The action needs only the cells; no horizon is computed here.
    auto reads = [](int lat, int from_lon, int count) {
        // Builds count tiles with only the cell set, for longitudes from from_lon upward, each
        // named after its cell.
        std::vector<TileRead> made;
        for (int lon = from_lon; lon < from_lon + count; ++lon) {
            Tile tile;
            tile.cell = {lat, lon};
            made.push_back(TileRead{tile_cell_name(tile.cell) + ".hgt", std::move(tile)});
        }
        return made;
    };
    // As the status shows, MAX_TERRAIN_TILES is 128; this call fills the limit exactly.
    state = load_terrain_tiles(std::move(state), panorama, reads(0, 0, MAX_TERRAIN_TILES));
    EXPECT_EQ(state.status, "Loaded 128 terrain tiles");
    const std::uint32_t version = state.terrain.version;

    // One loaded cell is replaced and five new cells, N01E000..N01E004, are offered. The
    // replacement is taken and all five new cells are refused: three are named in full and the
    // last two counted.
    std::vector<TileRead> more = reads(0, 0, 1); // replaces N00E000
    for (TileRead& read : reads(1, 0, 5))
        more.push_back(std::move(read));
    state = load_terrain_tiles(std::move(state), panorama, std::move(more));
    const std::string refused = ": at most 128 terrain tiles are kept at once";
    EXPECT_EQ(state.status, "Failed to load N01E000.hgt" + refused +
                                "; Failed to load N01E001.hgt" + refused +
                                "; Failed to load N01E002.hgt" + refused + "; and 2 more");
    EXPECT_EQ(state.terrain.loaded.size(), MAX_TERRAIN_TILES);
    // The version still rises by one, because the replaced tile changed the set.
    EXPECT_EQ(state.terrain.version, version + 1);
}

TEST_F(TerrainActions, TheSwitchTurnsTerrainOffAndOn) {
    // Switching terrain on with no tiles loaded leaves it off.
    state = set_use_terrain(std::move(state), panorama, true);
    EXPECT_FALSE(state.terrain.use) << "nothing to use before tiles are loaded";

    load_ridge();
    state = set_use_terrain(std::move(state), panorama, false);
    // Switching off detaches the tiles from the panorama, clears the hidden flag and leaves no
    // views to draw.
    EXPECT_EQ(panorama.terrain.tiles, nullptr);
    EXPECT_FALSE(terrain_hidden(BEHIND));
    EXPECT_TRUE(build_skyline_views(panorama, state.terrain).empty());

    // Loading more tiles while terrain is off leaves it off.
    state = load_terrain_tiles(std::move(state), panorama,
                               files(file("N46E008.hgt", tt::hgt_bytes({46, 8}, ridge_field))));
    EXPECT_FALSE(state.terrain.use);
    EXPECT_FALSE(terrain_hidden(BEHIND));

    // Switching back on hides the hill again at once; the views are checked after a refresh.
    state = set_use_terrain(std::move(state), panorama, true);
    EXPECT_TRUE(terrain_hidden(BEHIND));
    state = refresh_skyline(std::move(state), panorama);
    EXPECT_FALSE(build_skyline_views(panorama, state.terrain).empty());
}

TEST_F(TerrainActions, TheSkylineIsComputedAgainOnlyForANewViewpointOrNewTiles) {
    load_ridge();
    state.image_w = 4000;
    state.image_h = 3000;
    state.view = ViewState{0.2, 0, 0};
    using Step = std::function<PageState(PageState)>;
    // which and value are captured by copy because the returned Step runs after control has
    // returned. panorama is reached through the fixture.
    auto control = [&](Control which, double value) {
        return Step([&, which, value](PageState s) {
            return set_control(std::move(s), panorama, which, value);
        });
    };
    // These steps change only the camera, the view or the labels, or switch on terrain that is
    // already on. After each, the same Skyline object must remain.
    const std::vector<Step> kept = {
        control(Control::Azimuth, 40),
        control(Control::Pitch, 3),
        control(Control::Roll, -2),
        control(Control::Focal, 50),
        control(Control::Visibility, 0.02),
        control(Control::LabelSize, 20),
        [&](PageState s) { return turn_to_heading(std::move(s), panorama, 300); },
        [](PageState s) { return pan_by(std::move(s), 30, -12); },
        [](PageState s) { return zoom_about(std::move(s), 100, 100, 1.5); },
        [&](PageState s) { return set_use_terrain(std::move(s), panorama, true); },
    };
    for (const Step& step : kept) {
        const std::shared_ptr<const Skyline> before = state.terrain.skyline;
        state = refresh_skyline(step(std::move(state)), panorama);
        EXPECT_EQ(state.terrain.skyline, before);
    }

    // These steps move the viewpoint or reload tiles, run in order. paste_gps therefore moves the
    // viewpoint back from 46.51°, 7.49° to 46.5°, 7.5°. Reloading the same N46E007 tile still
    // produces a new horizon.
    const std::vector<Step> changed = {
        control(Control::Latitude, 46.51),
        control(Control::Longitude, 7.49),
        control(Control::Height, 800),
        [&](PageState s) { return paste_gps(std::move(s), panorama, "46.5, 7.5"); },
        [&](PageState s) {
            return load_terrain_tiles(std::move(s), panorama,
                                      files(file("N46E007.hgt", ridge_tile())));
        },
    };
    for (const Step& step : changed) {
        const std::shared_ptr<const Skyline> before = state.terrain.skyline;
        state = refresh_skyline(step(std::move(state)), panorama);
        EXPECT_NE(state.terrain.skyline, before);
        // The new horizon is taken from the current viewpoint.
        EXPECT_EQ(state.terrain.skyline->view_lat, panorama.view_lat);
    }
}

TEST_F(TerrainActions, AViewpointBelowTheGroundIsLiftedAndTheUserTold) {
    load_ridge();
    EXPECT_EQ(lifted_line(state.terrain), "");
    // Clearing first leaves only what this refresh writes: two lines, the second being the message
    // about the lifted eye.
    state.console.clear();
    state = set_control(std::move(state), panorama, Control::Height, 0);
    state = refresh_skyline(std::move(state), panorama);
    // The ground under the eye is the 500 m plain, and terrain is seen from 502 m. The last check
    // ties this to BASE + EYE_ABOVE_GROUND, so EYE_ABOVE_GROUND is 2 m.
    const std::string told =
        "The viewpoint (0 m) is below the ground (500 m): terrain is seen from 502 m";
    EXPECT_EQ(lifted_line(state.terrain), told);
    ASSERT_EQ(state.console.size(), 2u);
    EXPECT_EQ(state.console[1], told);
    EXPECT_NEAR(state.terrain.skyline->eye.height, BASE + EYE_ABOVE_GROUND, 1e-6);
}

TEST(TerrainLine, LongListsShowTheirFirstAndLastCells) {
    // Eight cells, N46E000..N46E007, are shown as the first four, an ellipsis, then the last. Cut
    // to six, every cell is listed.
    PageTerrain terrain;
    for (int lon = 0; lon < 8; ++lon) {
        Tile tile;
        tile.cell = {46, lon};
        terrain.loaded.push_back(std::make_shared<const Tile>(std::move(tile)));
    }
    EXPECT_EQ(terrain_line(terrain),
              "Terrain: 8 tiles (N46E000, N46E001, N46E002, N46E003, …, N46E007)");
    terrain.loaded.resize(6);
    EXPECT_EQ(terrain_line(terrain),
              "Terrain: 6 tiles (N46E000, N46E001, N46E002, N46E003, N46E004, N46E005)");
}

TEST(TileFileNames, OnlyTilePackingsGoToTheTerrain) {
    // Accepted: .hgt in any case, .hgt.gz, .hgt.zip and any .zip. Refused: other files, a .gz not
    // holding .hgt, a bare "hgt", and .hgt followed by another extension.
    for (const char* name :
         {"N46E007.hgt", "n46e007.HGT", "N46E007.hgt.gz", "N46E007.SRTMGL1.hgt.zip", "any.zip"})
        EXPECT_TRUE(is_tile_file_name(name)) << name;
    for (const char* name : {"photo.jpg", "N46E007.gz", "list.dat.gz", "hgt", "N46E007.hgt.txt"})
        EXPECT_FALSE(is_tile_file_name(name)) << name;
    // The size limit is inclusive: MAX_TILE_FILE_SIZE passes, and one byte more fails with the
    // size in the message.
    EXPECT_TRUE(check_tile_file_size(MAX_TILE_FILE_SIZE));
    EXPECT_EQ(check_tile_file_size(MAX_TILE_FILE_SIZE + 1).error(),
              "too large for a tile (" + std::to_string(MAX_TILE_FILE_SIZE + 1) + " bytes)");
}

// A known horizon seen level towards north with a rectilinear camera: x = scale · tan Δα,
// y = −scale · tan e / cos Δα, then the canvas frame.
TEST(SkylineViews, ProjectedInRunsThroughNorthAndPlacedInTheScene) {
    Panorama panorama;
    panorama.params.scale = 1000;
    PageTerrain terrain;
    terrain.use = true;
    auto skyline = std::make_shared<Skyline>();
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    auto at = [](double az_deg, double elev_deg) {
        return HorizonPoint{az_deg * RAD_PER_DEG, elev_deg * RAD_PER_DEG, 1000, 1000};
    };
    // In order of azimuth from north, as the horizon comes: 0°, 5°, unknown 10°, 15°, 180° (out
    // of view), 350°, 355°.
    skyline->points = {at(0, 2),   at(5, 1),    at(10, NaN), at(15, 0),
                       at(180, 0), at(350, -1), at(355, 0)};
    terrain.skyline = skyline;

    // Seven points give five views. The unknown 10° point breaks the line. The 180° point is out
    // of view, so the next drawn point, 350°, starts a new run. That run goes on through 0° to 5°,
    // where it meets the unknown point again.
    std::vector<SkylineView> views = build_skyline_views(panorama, terrain);
    const double s = 1000;
    // The expected x and y are in image pixels from the photo centre; d_deg is the azimuth
    // difference from north.
    auto x_of = [&](double d_deg) { return s * std::tan(d_deg * RAD_PER_DEG); };
    auto y_of = [&](double d_deg, double e_deg) {
        return -s * std::tan(e_deg * RAD_PER_DEG) / std::cos(d_deg * RAD_PER_DEG);
    };
    // Drawing starts after the first point not drawn (10°): 15°, then the run through north.
    const std::vector<SkylineView> expected = {
        {x_of(15), 0, true},    {x_of(-10), y_of(-10, -1), true}, {x_of(-5), 0, false},
        {0, y_of(0, 2), false}, {x_of(5), y_of(5, 1), false},
    };
    ASSERT_EQ(views.size(), expected.size());
    for (std::size_t i = 0; i < views.size(); ++i) {
        EXPECT_NEAR(views[i].x, expected[i].x, 1e-6) << i;
        EXPECT_NEAR(views[i].y, expected[i].y, 1e-6) << i;
        EXPECT_EQ(views[i].start, expected[i].start) << i;
    }

    // In the scene: photo 4000 × 3000 at zoom 0.25, panned by (10, 20), device ratio 2.
    const SceneInput input{.frame = ViewFrame{ViewState{0.25, 10, 20}, 4000, 3000, 2},
                           .box_w = 1020,
                           .box_h = 800,
                           .has_photo = true,
                           .dots = {},
                           .markers = {},
                           .track = {},
                           .skyline = views};
    // build_scene gets a text measure that gives 10 for every string.
    Scene scene = build_scene(input, [](const std::string&) { return 10.0; });
    ASSERT_EQ(scene.skyline.size(), views.size());
    // Position = device ratio · (pan + zoom · (half the photo + view)). For the point at north, x
    // = 2 · (10 + 0.25 · 2000) = 1020.
    EXPECT_NEAR(scene.skyline[3].at.x, 2 * (10 + 0.25 * 2000), 1e-9);
    EXPECT_NEAR(scene.skyline[3].at.y, 2 * (20 + 0.25 * (1500 + y_of(0, 2))), 1e-9);
    EXPECT_NEAR(scene.skyline[0].at.x, 2 * (10 + 0.25 * (2000 + x_of(15))), 1e-9);
    EXPECT_TRUE(scene.skyline[0].start);
    EXPECT_FALSE(scene.skyline[3].start);

    // With terrain off no views are built, even though a skyline is present.
    terrain.use = false;
    EXPECT_TRUE(build_skyline_views(panorama, terrain).empty());
}

} // namespace
} // namespace tarnik
