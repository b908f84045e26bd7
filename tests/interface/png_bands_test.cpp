#include "interface/encoder/png_bands.hpp"

#include "core/png.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct EncoderFree {
    void operator()(PngBands* encoder) const { png_bands_free(encoder); }
};
using Encoder = std::unique_ptr<PngBands, EncoderFree>;

// RGBA pixels with edges, gradients, colour and uneven alpha, so that every byte of a pixel and
// every filter difference (wrapping below 0 included) is exercised.
Bytes test_pixels(int width, int height) {
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
            p[1] = static_cast<std::uint8_t>((x / 5 + y / 3) % 2 ? 220 : 30);
            p[2] = static_cast<std::uint8_t>(255 - y * 11);
            p[3] = static_cast<std::uint8_t>(x % 3 == 0 ? 255 : x * y);
        }
    }
    return rgba;
}

void take_output(const PngBands* encoder, Bytes& file, std::size_t* largest = nullptr) {
    const std::uint8_t* bytes = png_bands_output(encoder);
    const std::size_t size = png_bands_output_size(encoder);
    file.insert(file.end(), bytes, bytes + size);
    if (largest != nullptr) *largest = std::max(*largest, size);
}

// The file the encoder makes of `pixels` fed `band` rows at a time; `largest` gets the largest
// piece handed out.
Bytes encode_in_bands(const Bytes& pixels, int width, int height, int band, int level,
                      bool blue_first = false, std::size_t* largest = nullptr) {
    Encoder encoder(png_bands_new());
    Bytes file;
    EXPECT_EQ(png_bands_start(encoder.get(), width, height, level, blue_first), 1);
    take_output(encoder.get(), file, largest);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    for (int top = 0; top < height; top += band) {
        const int rows = std::min(band, height - top);
        std::uint8_t* buffer = png_bands_rows(encoder.get(), rows);
        EXPECT_NE(buffer, nullptr);
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(top * row_bytes), rows * row_bytes,
                    buffer);
        EXPECT_EQ(png_bands_write(encoder.get(), rows), 1) << png_bands_error(encoder.get());
        take_output(encoder.get(), file, largest);
    }
    EXPECT_EQ(png_bands_finish(encoder.get()), 1) << png_bands_error(encoder.get());
    take_output(encoder.get(), file, largest);
    EXPECT_STREQ(png_bands_error(encoder.get()), "");
    return file;
}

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
        for (int band : {1, 7, 16, 64, c.height}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " level " +
                         std::to_string(c.level) + ", bands of " + std::to_string(band));
            const Bytes file = encode_in_bands(rgba, c.width, c.height, band, c.level);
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
    Bytes bgra = rgba;
    for (std::size_t i = 0; i < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    EXPECT_EQ(encode_in_bands(bgra, width, height, 16, 3, true),
              encode_in_bands(rgba, width, height, 16, 3));
}

// Noise does not compress, so the deflated rows span many IDAT chunks; each comes out with the
// call that completed it.
TEST(PngBands, LargeImageComesOutInPiecesNoneLargerThanABandsWorth) {
    const int width = 1000, height = 512, band = 64;
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : rgba) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    std::size_t largest = 0;
    const Bytes file = encode_in_bands(rgba, width, height, band, 3, false, &largest);
    expect_decodes_to(file, rgba, width, height);
    EXPECT_LT(largest, file.size() / 4);
}

TEST(PngBands, FailuresAreTextsAndStick) {
    struct Case {
        const char* what;
        int width, height, rows_written;
        bool finish;
        const char* error;
    };
    const Case cases[] = {
        {"no columns", 0, 10, 0, false, "the image has no pixels"},
        {"no rows", 10, 0, 0, false, "the image has no pixels"},
        {"finished early", 16, 16, 15, true, "fewer rows were written than the image has"},
        {"too many rows", 16, 16, 17, false, "more rows were written than the image has"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Encoder encoder(png_bands_new());
        bool ok = png_bands_start(encoder.get(), c.width, c.height, 3, 0) == 1;
        if (ok && c.rows_written > 0) {
            ok = png_bands_rows(encoder.get(), c.rows_written) != nullptr &&
                 png_bands_write(encoder.get(), c.rows_written) == 1;
        }
        if (ok && c.finish) ok = png_bands_finish(encoder.get()) == 1;
        EXPECT_FALSE(ok);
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
