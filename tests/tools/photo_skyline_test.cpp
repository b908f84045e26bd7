// The skyline found in real photographs where cloud sits on or just above the ridge: each column
// read by eye either has no row or a row on the ridge, never one on the cloud. The photos (Aitzol
// Berasategi, CC BY 4.0) come from Debian's lomiri-wallpapers-16.04, decoded as the command line
// decodes them.

#include "core/skyline.hpp"
#include "tools/photo_pixels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarnik {
namespace {

struct ByEye {
    double column, row; // full photo pixels
};

TEST(SkylineInPhotos, CloudOnOrAboveTheRidgeIsNotTakenForIt) {
    struct Case {
        const char* file;
        std::vector<ByEye> ridge;
        std::size_t least_found; // of the columns read by eye
    } cases[] = {
        // Limestone ridge under a pale sky, a band of grey cloud just above it.
        {"aitzgorri_by_Aitzol_Berasategi.jpg",
         {{400, 428},
          {620, 350},
          {930, 337},
          {1240, 300},
          {1550, 275},
          {1850, 330},
          {2160, 320},
          {2470, 290},
          {2780, 440}},
         6},
        // Peaks under a deep blue sky, a white cloud on the left ridge down to the rock.
        {"picosdeeuropa_by_Aitzol_Berasategi.jpg",
         {{200, 540}, {600, 830}, {1600, 550}, {2400, 575}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = std::filesystem::path("/usr/share/backgrounds") / c.file;
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << path
                         << " is missing: install lomiri-wallpapers-16.04 (scripts/install-deps)";
        std::ifstream in(path, std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto photo = decode_photo(bytes, REDUCED_SIDE);
        ASSERT_TRUE(photo) << photo.error();
        const PhotoPixels& p = photo.value();
        auto skyline = find_skyline(PixelView{p.rgb.data(), p.width, p.height, 3, 0}, p.full_width,
                                    p.full_height);
        ASSERT_TRUE(skyline) << skyline.error();
        std::size_t found = 0;
        for (const ByEye& eye : c.ridge) {
            const float row = skyline.value().rows[skyline.value().column_of(eye.column)];
            if (std::isnan(row)) continue;
            ++found;
            // About 1 % of the height: the ridge's own roughness within a reduced column.
            EXPECT_NEAR(row, eye.row, 25) << "column " << eye.column;
        }
        EXPECT_GE(found, c.least_found);
    }
}

} // namespace
} // namespace tarnik
