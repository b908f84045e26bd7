// The command line's photo decoding: EXIF orientations turn the pixels upright as a browser shows
// them, the decoder's scaling keeps the longer side above what is asked, and bad files fail with
// a sentence.

#include "tools/photo_pixels.hpp"

#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

namespace tarnik {
namespace {

using namespace image_bytes;

// Channels are held as int so that near() can subtract them and take absolute values without any
// unsigned wrap-around.
struct Rgb {
    int r, g, b;
};
// The five colours lie far apart, so near()'s tolerance of 30 tells them apart even after JPEG
// loss.
constexpr Rgb RED{220, 30, 30}, GREEN{30, 200, 40}, BLUE{30, 40, 220}, WHITE{250, 250, 250};
constexpr Rgb GREY{120, 120, 120};

// A photo as stored: grey, with a coloured 16-pixel block in each corner (red top left, green
// top right, blue bottom left, white bottom right).
Bytes corner_jpeg(int width, int height, int orientation) {
    // Three bytes a pixel, row after row, in RGB order as encode_jpeg is told below.
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With a 96 × 64 photo the four 16-pixel blocks stay well apart, and the grey centre
            // at (48, 32) is far from every block.
            const bool left = x < 16, right = x >= width - 16, top = y < 16,
                       bottom = y >= height - 16;
            const Rgb c = top && left       ? RED
                          : top && right    ? GREEN
                          : bottom && left  ? BLUE
                          : bottom && right ? WHITE
                                            : GREY;
            std::uint8_t* p = rgb.data() + (std::size_t(y) * width + x) * 3;
            p[0] = static_cast<std::uint8_t>(c.r);
            p[1] = static_cast<std::uint8_t>(c.g);
            p[2] = static_cast<std::uint8_t>(c.b);
        }
    }
    Bytes jpeg = encode_jpeg(rgb.data(), width, height, 0, PixelOrder::RGB, 95).value();
    // Orientation 0 writes no EXIF segment at all, and the test expects the same result as for
    // orientation 1.
    if (orientation == 0) return jpeg;
    // The EXIF segment goes right after the start of image.
    const Bytes app1 = exif_app1(build_tiff(
        {false, {{0x0112, SHORT, {static_cast<std::uint32_t>(orientation)}, {}}}, {}, {}}));
    // Offset 2 is just past the two-byte start-of-image marker, FF D8.
    jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
    return jpeg;
}

Rgb pixel(const PhotoPixels& photo, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = photo.rgb.data() + (std::size_t(y) * photo.width + x) * 3;
    return {p[0], p[1], p[2]};
}

bool near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 30;
}

// Each case names the shown corner where the stored red and green blocks must appear. For example,
// orientation 6 turns the photo a quarter clockwise, so stored top left shows at top right and
// stored top right at bottom right.
TEST(PhotoPixels, EveryOrientationShowsTheStoredCornersWhereABrowserDoes) {
    // Where the stored top-left (red) and top-right (green) corners are shown.
    enum Corner { TL, TR, BL, BR };
    struct Case {
        int orientation;
        Corner red, green;
    } cases[] = {
        {0, TL, TR}, {1, TL, TR}, {2, TR, TL}, {3, BR, BL}, {4, BL, BR},
        {5, TL, BL}, {6, TR, BR}, {7, BR, TR}, {8, BL, TL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation));
        auto photo = decode_photo(corner_jpeg(96, 64, c.orientation));
        ASSERT_TRUE(photo) << photo.error();
        const PhotoPixels& p = photo.value();
        // Orientations 5 to 8 swap the axes, so the stored 96 × 64 photo is shown 64 × 96.
        const bool turned = c.orientation >= 5;
        EXPECT_EQ(p.width, turned ? 64u : 96u);
        EXPECT_EQ(p.height, turned ? 96u : 64u);
        EXPECT_EQ(p.full_width, p.width);
        EXPECT_EQ(p.full_height, p.height);
        auto at = [&](Corner corner) {
            // Sampling 4 pixels in from each edge, with width − 5 for the far edge, lands inside
            // the 16-pixel blocks.
            const std::uint32_t x = corner == TL || corner == BL ? 4 : p.width - 5;
            const std::uint32_t y = corner == TL || corner == TR ? 4 : p.height - 5;
            return pixel(p, x, y);
        };
        EXPECT_TRUE(near(at(c.red), RED));
        EXPECT_TRUE(near(at(c.green), GREEN));
        EXPECT_TRUE(near(pixel(p, p.width / 2, p.height / 2), GREY));
    }
}

// The expected sizes are full, one half, three eighths and one eighth of 800 × 600. A request of
// 250 gets 300 × 225 because 200 would fall below it. A request of 399 still gets 400 × 300, and 1
// gets the smallest size, 100 × 75.
TEST(PhotoPixels, ScalesDownNoFurtherThanTheLongSideAsked) {
    struct Case {
        std::uint32_t min_long_side, width, height;
    } cases[] = {
        {0, 800, 600},   {1000, 800, 600}, {400, 400, 300}, {399, 400, 300},
        {250, 300, 225}, {100, 100, 75},   {1, 100, 75},
    };
    const Bytes jpeg = corner_jpeg(800, 600, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE("at least " + std::to_string(c.min_long_side));
        auto photo = decode_photo(jpeg, c.min_long_side);
        ASSERT_TRUE(photo) << photo.error();
        // Orientation 6 stands the photo up.
        EXPECT_EQ(photo.value().width, c.height);
        EXPECT_EQ(photo.value().height, c.width);
        // The full size stays the upright 600 × 800, whatever reduction was asked.
        EXPECT_EQ(photo.value().full_width, 600u);
        EXPECT_EQ(photo.value().full_height, 800u);
        EXPECT_EQ(photo.value().rgb.size(), std::size_t(c.width) * c.height * 3);
    }
}

TEST(PhotoPixels, BadFilesFailWithASentence) {
    const Bytes good = corner_jpeg(64, 48, 1);
    Bytes huge = good;
    // The frame header's height and width become 60000 each.
    for (std::size_t i = 0; i + 9 < huge.size(); ++i) {
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = huge[i + 7] = 0xEA;
            huge[i + 6] = huge[i + 8] = 0x60;
            break;
        }
    }
    // Forty bytes end inside the headers. Only the prefix of the error is fixed, because the
    // decoder's own message follows it.
    Bytes cut(good.begin(), good.begin() + 40);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    } cases[] = {
        {"empty", {}, "not a JPEG file"},
        {"a PNG", build_png({}), "not a JPEG file"},
        {"cut short in its headers", cut, "the JPEG file is damaged: "},
        {"60000 × 60000", huge, "the photo is too large (60000 × 60000 pixels)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto photo = decode_photo(c.bytes);
        ASSERT_FALSE(photo);
        // rfind at position 0 returns 0 only when the error starts with the expected text.
        EXPECT_EQ(photo.error().rfind(c.error, 0), 0u) << photo.error();
    }
}

} // namespace
} // namespace tarnik
