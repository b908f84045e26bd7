/*
 * Tests the band-wise PNG encoder through its C-style calls: new, start, rows, write, finish,
 * output, output_size, error and free. Shared helpers from band_encoding drive the encoder through
 * the PNG call table, and read_png decodes each result so it can be compared with the source
 * pixels. The tests check that band height never changes the file, that blue-first input with its
 * flag gives the same bytes, that a large image comes out in pieces, and that an error keeps its
 * text through later calls.
 */
#include "interface/encoder/png_bands.hpp"

#include "core/png.hpp"
#include "tests/interface/band_encoding.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using tarnik::testing::Bytes;
using tarnik::testing::test_pixels;

// Frees an encoder with png_bands_free when its handle leaves scope.
struct EncoderFree {
    void operator()(PngBands* encoder) const { png_bands_free(encoder); }
};
using Encoder = std::unique_ptr<PngBands, EncoderFree>;

// Lists the entry points in the order BandEncoderCalls takes them, so the shared helpers can drive
// this encoder.
const tarnik::testing::BandEncoderCalls<PngBands> PNG{
    png_bands_new,    png_bands_free,   png_bands_start,       png_bands_rows, png_bands_write,
    png_bands_finish, png_bands_output, png_bands_output_size, png_bands_error};

// Decoded by the project's own reader, which checks every chunk's CRC and the zlib stream.
void expect_decodes_to(const Bytes& file, const Bytes& rgba, int width, int height) {
    tarnik::Result<tarnik::PngImage> image = tarnik::read_png(file);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image.value().width, width);
    EXPECT_EQ(image.value().height, height);
    EXPECT_EQ(image.value().channels, 4);
    EXPECT_TRUE(image.value().samples == rgba) << "the pixels differ";
}

TEST(PngBands, AnyBandHeightAndLevelDecodesToThePixels) {
    struct Case {
        int width, height, level;
    };
    const Case cases[] = {{1, 1, 1}, {37, 29, 1}, {300, 70, 3}, {64, 48, 9}, {17, 200, 6}};
    for (const Case& c : cases) {
        const Bytes rgba = test_pixels(c.width, c.height);
        Bytes first;
        // The band heights include 1, heights that do not divide the image, and the whole height;
        // the first file is kept, and every later one must be identical to it.
        for (int band : {1, 7, 16, 64, c.height}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " level " +
                         std::to_string(c.level) + ", bands of " + std::to_string(band));
            const Bytes file = encode_in_bands(PNG, rgba, c.width, c.height, band, c.level);
            expect_decodes_to(file, rgba, c.width, c.height);
            // Bands change nothing in the file.
            if (first.empty()) first = file;
            EXPECT_EQ(file, first);
        }
    }
}

TEST(PngBands, BlueFirstPixelsGiveTheSameFile) {
    const int width = 45, height = 33;
    const Bytes rgba = test_pixels(width, height);
    // The trailing true tells the helper that the pixels are blue-first; swapping red and blue and
    // setting the flag must reproduce the RGBA file byte for byte.
    EXPECT_EQ(encode_in_bands(PNG, tarnik::testing::with_red_and_blue_swapped(rgba), width, height,
                              16, 3, true),
              encode_in_bands(PNG, rgba, width, height, 16, 3));
}

// Noise does not compress, so the deflated rows span many IDAT chunks; each comes out with the
// call that completed it.
TEST(PngBands, LargeImageComesOutInPiecesNoneLargerThanABandsWorth) {
    const int width = 1000, height = 512, band = 64;
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    // A linear congruential generator with a fixed seed takes the top 8 bits for each byte, giving
    // repeatable noise that deflate cannot shrink.
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : rgba) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::size_t largest = 0;
    // largest receives the size of the biggest single piece of output, which must stay under a
    // quarter of the file.
    const Bytes file = encode_in_bands(PNG, rgba, width, height, band, 3, false, &largest);
    expect_decodes_to(file, rgba, width, height);
    EXPECT_LT(largest, file.size() / 4);
}

TEST(PngBands, FailuresAreTextsAndStick) {
    // Each case gives a label, the width, the height, the rows to write, whether to finish, and
    // the expected error; "finished early" writes 15 of 16 rows and then finishes.
    const tarnik::testing::FailingUse cases[] = {
        {"no columns", 0, 10, 0, false, "the image has no pixels"},
        {"no rows", 10, 0, 0, false, "the image has no pixels"},
        {"finished early", 16, 16, 15, true, "fewer rows were written than the image has"},
        {"too many rows", 16, 16, 17, false, "more rows were written than the image has"},
    };
    for (const tarnik::testing::FailingUse& c : cases) {
        SCOPED_TRACE(c.what);
        Encoder encoder(png_bands_new());
        // After a failure, further rows and finish calls also fail, and the first error text is
        // kept.
        EXPECT_FALSE(run_calls(PNG, encoder.get(), c, 3));
        EXPECT_STREQ(png_bands_error(encoder.get()), c.error);
        EXPECT_EQ(png_bands_rows(encoder.get(), 1), nullptr);
        EXPECT_EQ(png_bands_finish(encoder.get()), 0);
        EXPECT_STREQ(png_bands_error(encoder.get()), c.error);
    }
    Encoder unstarted(png_bands_new());
    EXPECT_EQ(png_bands_write(unstarted.get(), 0), 0);
    EXPECT_STREQ(png_bands_error(unstarted.get()), "the image was not started");
}

} // namespace
