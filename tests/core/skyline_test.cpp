// The skyline found in photos rendered from made-up terrain: it follows the terrain's skyline in
// clear air, haze and snow against a pale sky, through a camera's noise and under a tall sky,
// rises over clouds and trees (which the alignment must then let go), and photos without a
// skyline say why.

#include "core/skyline.hpp"

#include "core/numbers.hpp"
#include "tests/support/skyline_scene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarnik {
namespace {

using testing::RenderedScene;
using testing::SceneLook;

constexpr std::uint32_t WIDTH = 1500, HEIGHT = 1000;

TileCache& relief() {
    static TileCache tiles = testing::alpine_relief();
    return tiles;
}

RenderedScene scene(const SceneLook& look, std::uint32_t width = WIDTH,
                    std::uint32_t height = HEIGHT) {
    TileCache& tiles = relief();
    const ViewParams view{250 * RAD_PER_DEG, scale_from_focal(35, width), 3 * RAD_PER_DEG,
                          1.5 * RAD_PER_DEG};
    return testing::render_scene(tiles, testing::alpine_viewpoint(tiles), view, width, height,
                                 look);
}

PixelView pixels(const RenderedScene& s) {
    return PixelView{s.rgb.data(), s.width, s.height, 3, 0};
}

// The found rows against the terrain's, on the columns that clouds and the tree leave clear.
struct Agreement {
    double found = 0; // share of the clear columns with a row
    double close = 0; // share of those rows within 2 pixels of the terrain's skyline
};

Agreement agreement(const PhotoSkyline& skyline, const RenderedScene& s) {
    std::size_t clear = 0, found = 0, close = 0;
    for (std::size_t c = 0; c < skyline.columns; ++c) {
        const auto x = std::size_t(skyline.column_x(c) + 0.5 * s.width);
        if (s.covered[x]) continue;
        ++clear;
        if (std::isnan(skyline.rows[c])) continue;
        ++found;
        close += std::abs(skyline.rows[c] - s.skyline_rows[x]) <= 2;
    }
    return {double(found) / double(clear), found ? double(close) / double(found) : 0};
}

TEST(Skyline, FollowsTheTerrainsSkylineWhereItShows) {
    struct Case {
        const char* name;
        SceneLook look;
        double found; // least share of the clear columns found
        double close; // least share of those within 2 pixels of the terrain's skyline
        std::uint32_t width = WIDTH, height = HEIGHT;
    } cases[] = {
        {"clear air", {}, 0.98, 0.95},
        // Where shaded snow is as blue as the sky, some columns end below the summit.
        {"snow in sun and shade against a pale sky", {.snow = true}, 0.9, 0.88},
        // Far ridges fade into the sky; those are left without a row rather than guessed.
        {"haze", {.haze = true}, 0.35, 0.95},
        {"clouds on the ridges", {.clouds = true}, 0.95, 0.95},
        {"a tree rising into the sky", {.tree = true}, 0.95, 0.95},
        // Single noisy pixels in the sky must not end its smooth stretch from the top (a photo
        // as small as the reduced copy: nothing averages the noise away).
        {"a camera's noise", {.noise = true}, 0.98, 0.95, 1000, 700},
        // A tall sky brightens towards the horizon more than a stiff model of it can follow.
        {"a portrait with sky over half its height", {}, 0.98, 0.95, 1000, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RenderedScene s = scene(c.look, c.width, c.height);
        auto skyline = find_skyline(pixels(s), c.width, c.height);
        ASSERT_TRUE(skyline) << skyline.error();
        EXPECT_EQ(skyline.value().photo_width, c.width);
        EXPECT_EQ(skyline.value().photo_height, c.height);
        EXPECT_LE(skyline.value().columns, REDUCED_SIDE);
        const Agreement a = agreement(skyline.value(), s);
        EXPECT_GE(a.found, c.found);
        EXPECT_GE(a.close, c.close);
    }
}

TEST(Skyline, ReadsABrowsersReducedCopyInTheFullPhotosPixels) {
    const RenderedScene s = scene({});
    // A copy a third the size, as a page scales it before reading its pixels.
    const std::uint32_t w = WIDTH / 3, h = HEIGHT / 3;
    std::vector<std::uint8_t> rgba(std::size_t(w) * h * 4, 255);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int k = 0; k < 3; ++k) {
                int sum = 0;
                for (std::uint32_t dy = 0; dy < 3; ++dy)
                    for (std::uint32_t dx = 0; dx < 3; ++dx)
                        sum += s.rgb[((std::size_t(3 * y + dy) * WIDTH) + 3 * x + dx) * 3 + k];
                rgba[(std::size_t(y) * w + x) * 4 + k] = std::uint8_t((sum + 4) / 9);
            }
    auto skyline = find_skyline(PixelView{rgba.data(), w, h, 4, 0}, WIDTH, HEIGHT);
    ASSERT_TRUE(skyline) << skyline.error();
    EXPECT_EQ(skyline.value().columns, w);
    EXPECT_DOUBLE_EQ(skyline.value().column_width, 3);
    const Agreement a = agreement(skyline.value(), s);
    EXPECT_GE(a.found, 0.98);
    EXPECT_GE(a.close, 0.95);
}

TEST(Skyline, PhotosWithoutOneSayWhy) {
    const RenderedScene clear = scene({});
    RenderedScene upside_down = clear;
    for (std::uint32_t y = 0; y < HEIGHT; ++y)
        std::copy_n(clear.rgb.begin() + std::ptrdiff_t((HEIGHT - 1 - y) * WIDTH * 3), WIDTH * 3,
                    upside_down.rgb.begin() + std::ptrdiff_t(y * WIDTH * 3));
    // A close-up of rock: grain everywhere, no smooth sky.
    RenderedScene rock = clear;
    for (std::size_t i = 0; i < rock.rgb.size(); ++i)
        rock.rgb[i] = std::uint8_t(90 + (i * 2654435761u >> 7) % 80);
    struct Case {
        const char* name;
        RenderedScene photo;
        const char* error;
    } cases[] = {
        {"night", scene({.night = true}), "the photo is too dark to show a skyline"},
        {"close-up", rock, "no sky found in the photo"},
        {"upside down", upside_down,
         "the sky is at the bottom of the photo: its orientation may be wrong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto skyline = find_skyline(pixels(c.photo), WIDTH, HEIGHT);
        ASSERT_FALSE(skyline);
        EXPECT_EQ(skyline.error(), c.error);
    }
    const std::uint8_t tiny[8 * 8 * 3] = {};
    auto skyline = find_skyline(PixelView{tiny, 8, 8, 3, 0}, 8, 8);
    ASSERT_FALSE(skyline);
    EXPECT_EQ(skyline.error(), "the photo is too small to show a skyline");
}

} // namespace
} // namespace tarnik
