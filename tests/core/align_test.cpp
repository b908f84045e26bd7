// The alignment recovers a known camera from photos rendered from made-up terrain, starting far
// off, with clouds or a tree on the skyline; it gives no answer over a featureless skyline and
// names what is missing when the terrain is not there.

#include "core/align.hpp"

#include "core/numbers.hpp"
#include "tests/support/skyline_scene.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnik {
namespace {

using testing::RenderedScene;
using testing::SceneLook;

// Angles are written in degrees and multiplied by DEG to get the radians held by ViewParams and
// AlignGuess.
constexpr double DEG = RAD_PER_DEG;
// The size of every rendered photo. The checks expect photo_columns to equal WIDTH and at least 40
// % of its 1500 columns (600) to be matched.
constexpr std::uint32_t WIDTH = 1500, HEIGHT = 1000;

// A function-local static builds the relief once and shares it. Callers take a reference, so the
// cache is not rebuilt for each test.
TileCache& relief() {
    static TileCache tiles = testing::alpine_relief();
    return tiles;
}

PhotoSkyline skyline_of(const RenderedScene& s) {
    // The skyline is found in the rendered RGB pixels, 3 channels each. On failure the error is
    // reported and the test goes on with an empty skyline instead of stopping.
    auto skyline =
        find_skyline(PixelView{s.rgb.data(), s.width, s.height, 3, 0}, s.width, s.height);
    EXPECT_TRUE(skyline) << skyline.error();
    return skyline ? skyline.value() : PhotoSkyline{};
}

// How far a starting guess lies from the truth: heading and pitch offsets in degrees, and a factor
// on the true scale.
struct Start {
    double heading = 0, pitch = 0; // degrees off the truth
    double scale = 1;              // the true scale times this
};

// The result in words, for failure messages.
std::string described(const AlignResult& r) {
    return "heading " + fixed(r.params.c_view / DEG, 3) + " pitch " +
           fixed(r.params.c_pitch / DEG, 3) + " roll " + fixed(r.params.c_roll / DEG, 3) +
           " scale " + fixed(r.params.scale, 1) + " rms " + fixed(r.rms_px, 2) + " columns " +
           std::to_string(r.columns) + " message '" + r.message + "'";
}

// Roll is not set here, so the roll check below tests a value the guess gave no start for.
AlignGuess guess_from(const ViewParams& truth, const Start& start) {
    AlignGuess guess;
    guess.c_view = truth.c_view + start.heading * DEG;
    guess.c_pitch = truth.c_pitch + start.pitch * DEG;
    guess.scale = truth.scale * start.scale;
    return guess;
}

TEST(Align, RecoversAKnownCameraFromAFarStart) {
    const ViewParams west{250 * DEG, scale_from_focal(35, WIDTH), 3 * DEG, 1.5 * DEG};
    // Looking up at the ridges to the east, wider and rolled the other way.
    const ViewParams east{95 * DEG, scale_from_focal(28, WIDTH), 14 * DEG, -2 * DEG};
    const ViewParams north{340 * DEG, scale_from_focal(28, WIDTH), 5 * DEG, -2 * DEG};
    struct Case {
        const char* name;
        ViewParams truth;
        SceneLook look;
        std::optional<Start> start; // nothing: no heading and no focal length known
    } cases[] = {
        {"heading 30° right, pitch 15° low, focal 20 % long", west, {}, Start{30, -15, 1.2}},
        {"heading 30° left, pitch 15° high, focal 20 % short", west, {}, Start{-30, 15, 1 / 1.2}},
        {"looking up, heading 30° right", east, {}, Start{30, -15, 1.2}},
        {"north, heading 30° left", north, {}, Start{-30, 15, 1.2}},
        {"clouds over a third of the skyline", west, {.clouds = true}, Start{-30, 15, 1.2}},
        // Clouds just above a near ridge can draw a loose first fit away from a good start.
        {"looking up at clouds on a near ridge", east, {.clouds = true}, Start{15, -14, 1 / 1.2}},
        {"a tree in front", west, {.tree = true}, Start{30, -15, 1 / 1.2}},
        {"clouds and a tree", west, {.clouds = true, .tree = true}, Start{30, -15, 1.2}},
        {"snow and haze", west, {.snow = true, .haze = true}, Start{30, 15, 1.2}},
        {"nothing known but the viewpoint", north, {}, std::nullopt},
    };
    TileCache& tiles = relief();
    const TerrainEye eye = testing::alpine_viewpoint(tiles);
    // Every case renders its own scene from the same viewpoint and aligns its skyline. The two
    // SCOPED_TRACEs label any failure with the case name and the full result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedScene s = testing::render_scene(tiles, eye, c.truth, WIDTH, HEIGHT, c.look);
        // A case without a start passes a default-built AlignGuess, and the alignment must still
        // find the camera.
        const AlignGuess guess = c.start ? guess_from(c.truth, *c.start) : AlignGuess{};
        const AlignResult result = align_view(skyline_of(s), tiles, eye, guess);
        SCOPED_TRACE(described(result));
        EXPECT_TRUE(result.confident);
        EXPECT_NEAR(normalise_angle(result.params.c_view - c.truth.c_view) / DEG, 0, 0.1);
        EXPECT_NEAR((result.params.c_pitch - c.truth.c_pitch) / DEG, 0, 0.1);
        EXPECT_NEAR((result.params.c_roll - c.truth.c_roll) / DEG, 0, 0.1);
        // Scale is checked as a ratio within 1 %, and the angles within 0.1°.
        EXPECT_NEAR(result.params.scale / c.truth.scale, 1, 0.01);
        // The fitted skyline must lie within 2 pixels RMS of the photo's.
        EXPECT_LT(result.rms_px, 2);
        EXPECT_GE(result.columns, WIDTH * 0.4);
        EXPECT_EQ(result.photo_columns, WIDTH);
    }
}

TEST(Align, AFeaturelessSkylineGivesNoAnswer) {
    // Flat land, and a crater whose rim is equally high all round the viewpoint.
    const std::vector<TileCell> cells = {{45, 6}, {45, 7}, {45, 8}, {46, 6}, {46, 7},
                                         {46, 8}, {47, 6}, {47, 7}, {47, 8}};
    const double lat0 = 46.5, lon0 = 7.5;
    struct Case {
        const char* name;
        testing::HeightField field;
    } cases[] = {
        {"flat land", [](double, double) { return 400.0; }},
        {"a crater",
         [&](double lat, double lon) {
             const double r = std::hypot(testing::metres_north(lat0, lat),
                                         testing::metres_east(lat0, lon0, lon));
             // The rim peaks at 1400 m at 5 km from the viewpoint and falls off with an 800 m
             // Gaussian width toward 1000 m. Example: at r = 5800 m the added height is 400 × e⁻¹
             // ≈ 147 m.
             return 1000 + 400 * std::exp(-std::pow((r - 5000) / 800, 2));
         }},
    };
    const ViewParams truth{250 * DEG, scale_from_focal(35, WIDTH), 2 * DEG, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TileCache tiles = testing::field_cache(cells, c.field);
        // The eye stands 2 m above the ground at the centre of the cells.
        const TerrainEye eye = terrain_eye(tiles, lat0 * DEG, lon0 * DEG,
                                           terrain_height(tiles, lat0 * DEG, lon0 * DEG) + 2);
        const RenderedScene s = testing::render_scene(tiles, eye, truth, WIDTH, HEIGHT);
        const AlignResult result =
            align_view(skyline_of(s), tiles, eye, guess_from(truth, {10, 5, 1.1}));
        EXPECT_FALSE(result.confident);
        // An answer that is not confident must come with a reason.
        EXPECT_FALSE(result.message.empty());
    }
}

TEST(Align, MissingTerrainIsNamed) {
    const ViewParams truth{250 * DEG, scale_from_focal(35, WIDTH), 3 * DEG, 1.5 * DEG};
    TileCache& full = relief();
    const TerrainEye eye = testing::alpine_viewpoint(full);
    // One photo, rendered with the full relief, is aligned against the reduced tile sets below, so
    // only the terrain differs between the cases.
    const PhotoSkyline photo = skyline_of(testing::render_scene(full, eye, truth, WIDTH, HEIGHT));
    const AlignGuess guess = guess_from(truth, {5, 2, 1.05});

    struct Case {
        const char* name;
        std::vector<TileCell> cells;
        TerrainEye eye;
        const char* message;
    } cases[] = {
        {"no tile for the viewpoint",
         {{45, 7}},
         eye,
         "no terrain tile for the viewpoint (N46E007)"},
        // The far ridges of the view stand in the cells to the west.
        {"tiles missing to the west",
         {{46, 7}, {45, 7}, {47, 7}, {46, 8}},
         eye,
         "terrain tiles are missing for part of the view: N46E006"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TileFile> files;
        // Each listed cell becomes an in-memory .hgt file named after the cell, and the cache can
        // read only these.
        for (TileCell cell : c.cells)
            files.push_back({tile_cell_name(cell) + ".hgt", testing::alpine_hgt(cell)});
        TileCache tiles;
        tiles.source = memory_tile_source(std::move(files)).value();
        const AlignResult result = align_view(photo, tiles, c.eye, guess);
        EXPECT_FALSE(result.confident);
        // The message is matched as a substring, so text around the named tile does not break the
        // check.
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    }

    // A viewpoint in a void of its tile.
    TileCache voided = testing::field_cache({{46, 7}}, [](double lat, double lon) {
        // NaN marks the void: within 0.01° of 46.5°, 7.5° in both latitude and longitude.
        // Everywhere else the ground is 1000 m.
        return std::abs(lat - 46.5) < 0.01 && std::abs(lon - 7.5) < 0.01 ? std::nan("") : 1000.0;
    });
    // The eye gets a fixed 1500 m height because the field is NaN at the viewpoint itself.
    const TerrainEye in_void = terrain_eye(voided, 46.5 * DEG, 7.5 * DEG, 1500);
    const AlignResult result = align_view(photo, voided, in_void, guess);
    EXPECT_FALSE(result.confident);
    // Unlike the cases above, this message must match exactly.
    EXPECT_EQ(result.message, "the viewpoint lies in a void of the tile N46E007");
}

} // namespace
} // namespace tarnik
