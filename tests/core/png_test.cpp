/*
 * Tests read_png on PNG files assembled by the image_bytes test helpers. It checks exact sample
 * round trips for each channel count, filter setting and split of the image data, and that
 * colour-management chunks change nothing. It also requires an exact error sentence for each
 * damaged or unsupported input. One deterministic sample generator feeds every case.
 */
#include "core/png.hpp"
#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

using namespace tarnik;
namespace ib = tarnik::image_bytes;

namespace {

// Samples that every filter predicts badly somewhere: a gradient, noise and flat runs.
Bytes samples(int width, int height, int channels) {
    Bytes out;
    // A fixed seed and a linear congruential step, so each call with the same size returns the
    // same bytes; unsigned arithmetic wraps modulo 2^32.
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                // The seed advances for every sample, used or not, and the byte cast keeps the
                // gradient's low eight bits.
                seed = seed * 1103515245 + 12345;
                const int value = (x + y) % 7 == 0 ? 200
                                  : c == 1         ? int(seed >> 24)
                                                   : x * 3 + y * 5 + c;
                out.push_back(static_cast<std::uint8_t>(value));
            }
    return out;
}

} // namespace

TEST(Png, EveryFilterAndKindReadsBackExactly) {
    // 4 channel counts × 6 filter settings × 2 piece counts give 48 encodings of a 37 by 23 image;
    // pieces is the number of chunks the image data is split into.
    for (int channels : {1, 2, 3, 4})
        for (int filter : {-1, 0, 1, 2, 3, 4})
            for (std::size_t pieces : {std::size_t{1}, std::size_t{3}}) {
                const int w = 37, h = 23;
                const Bytes pixels = samples(w, h, channels);
                auto image = read_png(ib::png_image(w, h, channels, pixels, filter, pieces));
                // ASSERT stops the test before value() would be read from a failed result.
                ASSERT_TRUE(image) << channels << " " << filter << ": " << image.error();
                EXPECT_EQ(image.value().width, w);
                EXPECT_EQ(image.value().height, h);
                EXPECT_EQ(image.value().channels, channels);
                EXPECT_EQ(image.value().samples, pixels) << channels << " " << filter;
            }
}

TEST(Png, ColourManagementChunksChangeNothing) {
    const Bytes pixels = samples(8, 8, 3);
    const Bytes plain = ib::png_image(8, 8, 3, pixels, 4);
    // gAMA, sRGB and iCCP placed after IHDR: a colour-managed decoder would alter the samples.
    const std::size_t after_header = 8 + 25;
    Bytes managed(plain.begin(), plain.begin() + after_header);
    for (const Bytes& chunk : {ib::png_chunk("gAMA", ib::be(45455, 4)), ib::png_chunk("sRGB", {0}),
                               ib::png_chunk("iCCP", ib::bytes_of("x\0\0"))})
        managed.insert(managed.end(), chunk.begin(), chunk.end());
    // The rest of the file follows unchanged, so only the inserted chunks differ from plain.
    managed.insert(managed.end(), plain.begin() + after_header, plain.end());
    auto image = read_png(managed);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image.value().samples, pixels);
}

TEST(Png, DamagedAndUnsupportedFilesFailWithASentence) {
    const Bytes good = ib::png_image(16, 16, 3, samples(16, 16, 3));
    Bytes flipped = good;
    // One flipped bit in the middle breaks that chunk's CRC.
    flipped[good.size() / 2] ^= 0x10;
    // IHDR data holds width and height as 4-byte big-endian values, then bit depth, colour type,
    // compression, filter and interlace; each file below changes one of these.
    const Bytes header_16bit = ib::cat(
        {ib::bytes_of("\x89PNG\r\n\x1A\n"),
         ib::png_chunk("IHDR", ib::cat({ib::be(4, 4), ib::be(4, 4), Bytes{16, 2, 0, 0, 0}}))});
    const Bytes palette = ib::cat(
        {ib::bytes_of("\x89PNG\r\n\x1A\n"),
         ib::png_chunk("IHDR", ib::cat({ib::be(4, 4), ib::be(4, 4), Bytes{8, 3, 0, 0, 0}}))});
    const Bytes interlaced = ib::cat(
        {ib::bytes_of("\x89PNG\r\n\x1A\n"),
         ib::png_chunk("IHDR", ib::cat({ib::be(4, 4), ib::be(4, 4), Bytes{8, 2, 0, 0, 1}}))});
    // 2^30 pixels on each side.
    const Bytes huge = ib::cat(
        {ib::bytes_of("\x89PNG\r\n\x1A\n"),
         ib::png_chunk("IHDR",
                       ib::cat({ib::be(1u << 30, 4), ib::be(1u << 30, 4), Bytes{8, 2, 0, 0, 0}}))});
    // Dropping the last 20 bytes cuts into the final chunks.
    const std::pair<Bytes, const char*> cases[] = {
        {Bytes(good.begin(), good.begin() + static_cast<long>(good.size() - 20)),
         "the PNG image is truncated"},
        {flipped, "a PNG chunk is damaged (checksum)"},
        {ib::bytes_of("<!DOCTYPE html>"), "not a PNG image"},
        {header_16bit, "only 8-bit grey, RGB or RGBA PNG images without palette are read"},
        {palette, "only 8-bit grey, RGB or RGBA PNG images without palette are read"},
        {interlaced, "interlaced PNG images are not read"},
        {huge, "the PNG image is too large"},
        {ib::cat({ib::bytes_of("\x89PNG\r\n\x1A\n"), ib::png_chunk("IEND", {})}),
         "the PNG image has no header"},
    };
    // The message must match word for word.
    for (const auto& [bytes, message] : cases) {
        auto image = read_png(bytes);
        ASSERT_FALSE(image) << message;
        EXPECT_EQ(image.error(), message);
    }
    // A chunk of image data missing: the data does not unpack to the whole image.
    const Bytes split = ib::png_image(16, 16, 3, samples(16, 16, 3), -1, 3);
    // The first chunk after IHDR is the first IDAT.
    const std::size_t first_idat = 8 + 25;
    // Its big-endian data length plus 12 bytes for the length, type and CRC fields gives the whole
    // chunk.
    const std::size_t length =
        (std::size_t(split[first_idat]) << 24 | std::size_t(split[first_idat + 1]) << 16 |
         std::size_t(split[first_idat + 2]) << 8 | split[first_idat + 3]) +
        12;
    Bytes short_data(split.begin(), split.begin() + first_idat);
    // Every remaining chunk keeps a valid checksum, so only the unpacking of the data can fail.
    short_data.insert(short_data.end(), split.begin() + first_idat + length, split.end());
    auto image = read_png(short_data);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), "the PNG image data is damaged or incomplete");
}
