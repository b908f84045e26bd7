/*
 * Tests the banded JPEG encoder, a C-style API whose calls are gathered into the JPEG table so the
 * shared helpers encode_in_bands and run_calls can drive a whole encoding band by band. Each
 * result is compared byte for byte with libjpeg-turbo's one-shot tjCompress2 under the same
 * settings. The cases cover several image sizes, band heights and qualities, blue-first input and
 * a large image that must leave the encoder in pieces. Failures must produce a text that sticks,
 * so every later call is refused with it.
 */
#include "interface/encoder/jpeg_bands.hpp"

#include "tests/interface/band_encoding.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using tarnik::testing::Bytes;
using tarnik::testing::test_pixels;

// Lets unique_ptr free each encoder when its loop pass ends, including after a failure.
struct EncoderFree {
    void operator()(JpegBands* encoder) const { jpeg_bands_free(encoder); }
};
using Encoder = std::unique_ptr<JpegBands, EncoderFree>;

// The entries follow the order of BandEncoderCalls' fields, so each helper call reaches the
// matching function.
const tarnik::testing::BandEncoderCalls<JpegBands> JPEG{
    jpeg_bands_new,    jpeg_bands_free,   jpeg_bands_start,       jpeg_bands_rows, jpeg_bands_write,
    jpeg_bands_finish, jpeg_bands_output, jpeg_bands_output_size, jpeg_bands_error};

// libjpeg-turbo's own whole-image encoding with the settings the bands promise: baseline,
// 4:2:0, accurate DCT.
Bytes reference(const Bytes& rgba, int width, int height, int quality) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Pitch 0 makes TurboJPEG take rows as tightly packed width * 4 bytes. EXPECT rather than
    // ASSERT lets the function still return a file to compare.
    EXPECT_EQ(tjCompress2(handle, rgba.data(), width, 0, height, TJPF_RGBA, &out, &size, TJSAMP_420,
                          quality, TJFLAG_ACCURATEDCT),
              0);
    Bytes file(out, out + size);
    // TurboJPEG allocated the output, so it is released with tjFree after copying.
    tjFree(out);
    tjDestroy(handle);
    return file;
}

TEST(JpegBands, AnyBandHeightGivesLibjpegsWholeImageFile) {
    struct Case {
        int width, height, quality;
    };
    // Sizes include 1x1 and sides that are not multiples of the 16-pixel 4:2:0 block, plus
    // qualities 50 and 100.
    const Case cases[] = {{1, 1, 92}, {37, 29, 92}, {300, 70, 92}, {64, 48, 50}, {17, 200, 100}};
    for (const Case& c : cases) {
        const Bytes rgba = test_pixels(c.width, c.height);
        const Bytes expected = reference(rgba, c.width, c.height, c.quality);
        // Band heights of 1, 7, 16 and 64 rows, plus the whole height in one band; for the 1x1
        // image that is a single row.
        for (int band : {1, 7, 16, 64, c.height}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " q" +
                         std::to_string(c.quality) + ", bands of " + std::to_string(band));
            EXPECT_EQ(encode_in_bands(JPEG, rgba, c.width, c.height, band, c.quality), expected);
        }
    }
}

TEST(JpegBands, BlueFirstPixelsGiveTheSameFile) {
    const int width = 45, height = 33;
    const Bytes rgba = test_pixels(width, height);
    // Swapped input together with the extra true argument must still give the RGBA reference file.
    EXPECT_EQ(encode_in_bands(JPEG, tarnik::testing::with_red_and_blue_swapped(rgba), width, height,
                              16, 92, true),
              reference(rgba, width, height, 92));
}

TEST(JpegBands, LargeImageComesOutInPiecesNoneLargerThanABandsWorth) {
    const int width = 1000, height = 512;
    const Bytes rgba = test_pixels(width, height);
    std::size_t largest = 0;
    // largest receives the size of the biggest piece the encoder handed out.
    const Bytes file = encode_in_bands(JPEG, rgba, width, height, 64, 92, false, &largest);
    EXPECT_EQ(file, reference(rgba, width, height, 92));
    // Every piece staying under half the file shows the output is streamed rather than held until
    // the end.
    EXPECT_LT(largest, file.size() / 2);
}

// Each failure says why, through libjpeg's error exit where libjpeg finds it; the encoder then
// refuses every later call with the same text instead of going on.
TEST(JpegBands, FailuresAreTextsAndStick) {
    // The first three texts are libjpeg's own messages; the last comes from the encoder's own
    // check on rows.
    const tarnik::testing::FailingUse cases[] = {
        {"no columns", 0, 10, 0, false, "Empty JPEG image (DNL not supported)"},
        {"wider than JPEG allows", 70000, 8, 0, false,
         "Maximum supported image dimension is 65500 pixels"},
        {"finished early", 16, 16, 15, true, "Application transferred too few scanlines"},
        {"too many rows", 16, 16, 17, false, "more rows were written than the image has"},
    };
    for (const tarnik::testing::FailingUse& c : cases) {
        SCOPED_TRACE(c.what);
        Encoder encoder(jpeg_bands_new());
        EXPECT_FALSE(run_calls(JPEG, encoder.get(), c, 92));
        EXPECT_EQ(std::string(jpeg_bands_error(encoder.get())), c.error);
        // After the failure, rows gives no buffer, write and finish give 0, and the error text is
        // unchanged.
        EXPECT_EQ(jpeg_bands_rows(encoder.get(), 1), nullptr);
        EXPECT_EQ(jpeg_bands_write(encoder.get(), 0), 0);
        EXPECT_EQ(jpeg_bands_finish(encoder.get()), 0);
        EXPECT_EQ(std::string(jpeg_bands_error(encoder.get())), c.error);
    }
    Encoder unstarted(jpeg_bands_new());
    // Writing before start fails with its own text.
    EXPECT_EQ(jpeg_bands_write(unstarted.get(), 1), 0);
    EXPECT_STREQ(jpeg_bands_error(unstarted.get()), "the image was not started");
}

} // namespace
