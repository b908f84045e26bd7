#include "interface/encoder/jpeg_bands.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct EncoderFree {
    void operator()(JpegBands* encoder) const { jpeg_bands_free(encoder); }
};
using Encoder = std::unique_ptr<JpegBands, EncoderFree>;

// RGBA pixels with edges, gradients and colour, so that every stage of the encoder has work.
Bytes test_pixels(int width, int height) {
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
            p[1] = static_cast<std::uint8_t>((x / 5 + y / 3) % 2 ? 220 : 30);
            p[2] = static_cast<std::uint8_t>(255 - y * 11);
            p[3] = 255;
        }
    }
    return rgba;
}

void take_output(const JpegBands* encoder, Bytes& file) {
    const std::uint8_t* bytes = jpeg_bands_output(encoder);
    file.insert(file.end(), bytes, bytes + jpeg_bands_output_size(encoder));
}

// The file the encoder makes of `rgba` fed `band` rows at a time.
Bytes encode_in_bands(const Bytes& rgba, int width, int height, int band, int quality,
                      bool blue_first = false) {
    Encoder encoder(jpeg_bands_new());
    Bytes file;
    EXPECT_EQ(jpeg_bands_start(encoder.get(), width, height, quality, blue_first), 1);
    take_output(encoder.get(), file);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    for (int top = 0; top < height; top += band) {
        const int rows = std::min(band, height - top);
        std::uint8_t* buffer = jpeg_bands_rows(encoder.get(), rows);
        EXPECT_NE(buffer, nullptr);
        std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(top * row_bytes), rows * row_bytes,
                    buffer);
        EXPECT_EQ(jpeg_bands_write(encoder.get(), rows), 1) << jpeg_bands_error(encoder.get());
        take_output(encoder.get(), file);
    }
    EXPECT_EQ(jpeg_bands_finish(encoder.get()), 1) << jpeg_bands_error(encoder.get());
    take_output(encoder.get(), file);
    EXPECT_STREQ(jpeg_bands_error(encoder.get()), "");
    return file;
}

// libjpeg-turbo's own whole-image encoding with the settings the bands promise: baseline,
// 4:2:0, accurate DCT.
Bytes reference(const Bytes& rgba, int width, int height, int quality) {
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(handle, rgba.data(), width, 0, height, TJPF_RGBA, &out, &size, TJSAMP_420,
                          quality, TJFLAG_ACCURATEDCT),
              0);
    Bytes file(out, out + size);
    tjFree(out);
    tjDestroy(handle);
    return file;
}

TEST(JpegBands, AnyBandHeightGivesLibjpegsWholeImageFile) {
    struct Case {
        int width, height, quality;
    };
    const Case cases[] = {{1, 1, 92}, {37, 29, 92}, {300, 70, 92}, {64, 48, 50}, {17, 200, 100}};
    for (const Case& c : cases) {
        const Bytes rgba = test_pixels(c.width, c.height);
        const Bytes expected = reference(rgba, c.width, c.height, c.quality);
        for (int band : {1, 7, 16, 64, c.height}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " q" +
                         std::to_string(c.quality) + ", bands of " + std::to_string(band));
            EXPECT_EQ(encode_in_bands(rgba, c.width, c.height, band, c.quality), expected);
        }
    }
}

TEST(JpegBands, BlueFirstPixelsGiveTheSameFile) {
    const int width = 45, height = 33;
    const Bytes rgba = test_pixels(width, height);
    Bytes bgra = rgba;
    for (std::size_t i = 0; i < bgra.size(); i += 4)
        std::swap(bgra[i], bgra[i + 2]);
    EXPECT_EQ(encode_in_bands(bgra, width, height, 16, 92, true),
              reference(rgba, width, height, 92));
}

TEST(JpegBands, LargeImageComesOutInPiecesNoneLargerThanABandsWorth) {
    const int width = 1000, height = 512, band = 64;
    const Bytes rgba = test_pixels(width, height);
    Encoder encoder(jpeg_bands_new());
    ASSERT_EQ(jpeg_bands_start(encoder.get(), width, height, 92, 0), 1);
    Bytes file;
    take_output(encoder.get(), file);
    std::size_t largest = 0;
    for (int top = 0; top < height; top += band) {
        std::copy_n(rgba.begin() + top * width * 4, band * width * 4,
                    jpeg_bands_rows(encoder.get(), band));
        ASSERT_EQ(jpeg_bands_write(encoder.get(), band), 1);
        largest = std::max(largest, jpeg_bands_output_size(encoder.get()));
        take_output(encoder.get(), file);
    }
    ASSERT_EQ(jpeg_bands_finish(encoder.get()), 1);
    take_output(encoder.get(), file);
    EXPECT_EQ(file, reference(rgba, width, height, 92));
    EXPECT_LT(largest, file.size() / 2);
}

// Each failure says why, through libjpeg's error exit where libjpeg finds it; the encoder then
// refuses every later call with the same text instead of going on.
TEST(JpegBands, FailuresAreTextsAndStick) {
    struct Case {
        const char* what;
        int width, height, rows_written;
        bool finish;
        const char* error;
    };
    const Case cases[] = {
        {"no columns", 0, 10, 0, false, "Empty JPEG image (DNL not supported)"},
        {"wider than JPEG allows", 70000, 8, 0, false,
         "Maximum supported image dimension is 65500 pixels"},
        {"finished early", 16, 16, 15, true, "Application transferred too few scanlines"},
        {"too many rows", 16, 16, 17, false, "more rows were written than the image has"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Encoder encoder(jpeg_bands_new());
        int ok = jpeg_bands_start(encoder.get(), c.width, c.height, 92, 0);
        if (ok && c.rows_written > 0) {
            jpeg_bands_rows(encoder.get(), c.rows_written);
            ok = jpeg_bands_write(encoder.get(), c.rows_written);
        }
        if (ok && c.finish) ok = jpeg_bands_finish(encoder.get());
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(std::string(jpeg_bands_error(encoder.get())), c.error);
        EXPECT_EQ(jpeg_bands_rows(encoder.get(), 1), nullptr);
        EXPECT_EQ(jpeg_bands_write(encoder.get(), 0), 0);
        EXPECT_EQ(jpeg_bands_finish(encoder.get()), 0);
        EXPECT_EQ(std::string(jpeg_bands_error(encoder.get())), c.error);
    }
    Encoder unstarted(jpeg_bands_new());
    EXPECT_EQ(jpeg_bands_write(unstarted.get(), 1), 0);
    EXPECT_STREQ(jpeg_bands_error(unstarted.get()), "the image was not started");
}

} // namespace
