#pragma once
// Drives either banded encoder through its C functions the way the page does: start, then each
// band into the buffer the encoder lends and written, then finish, the file being the pieces of
// output in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnik::testing {

using Bytes = std::vector<std::uint8_t>;

template <typename Encoder> struct BandEncoderCalls {
    Encoder* (*make)();
    void (*free)(Encoder*);
    int (*start)(Encoder*, int width, int height, int setting, int blue_first);
    std::uint8_t* (*rows)(Encoder*, int rows);
    int (*write)(Encoder*, int rows);
    int (*finish)(Encoder*);
    const std::uint8_t* (*output)(const Encoder*);
    std::size_t (*output_size)(const Encoder*);
    const char* (*error)(const Encoder*);
};

// RGBA pixels with edges, gradients, colour and uneven alpha, so that every stage of an encoder
// and every byte of a pixel has work.
inline Bytes test_pixels(int width, int height) {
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

inline Bytes with_red_and_blue_swapped(Bytes pixels) {
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        std::swap(pixels[i], pixels[i + 2]);
    return pixels;
}

// The file an encoder makes of `pixels` fed `band` rows at a time, at its quality or level
// `setting`; `largest` gets the largest piece handed out.
template <typename Encoder>
Bytes encode_in_bands(const BandEncoderCalls<Encoder>& calls, const Bytes& pixels, int width,
                      int height, int band, int setting, bool blue_first = false,
                      std::size_t* largest = nullptr) {
    Encoder* encoder = calls.make();
    Bytes file;
    const auto take_output = [&] {
        const std::uint8_t* bytes = calls.output(encoder);
        const std::size_t size = calls.output_size(encoder);
        file.insert(file.end(), bytes, bytes + size);
        if (largest != nullptr) *largest = std::max(*largest, size);
    };
    EXPECT_EQ(calls.start(encoder, width, height, setting, blue_first), 1) << calls.error(encoder);
    take_output();
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    for (int top = 0; top < height; top += band) {
        const int rows = std::min(band, height - top);
        std::uint8_t* buffer = calls.rows(encoder, rows);
        EXPECT_NE(buffer, nullptr);
        if (buffer == nullptr) break;
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(top * row_bytes), rows * row_bytes,
                    buffer);
        EXPECT_EQ(calls.write(encoder, rows), 1) << calls.error(encoder);
        take_output();
    }
    EXPECT_EQ(calls.finish(encoder), 1) << calls.error(encoder);
    take_output();
    EXPECT_STREQ(calls.error(encoder), "");
    calls.free(encoder);
    return file;
}

// A use of an encoder meant to fail: a width × height image started, `rows_written` rows
// written if that worked, then finished if `finish` is set; `error` is the text it fails with.
struct FailingUse {
    const char* what;
    int width, height, rows_written;
    bool finish;
    const char* error;
};

// Runs `use` on `encoder` at quality or level `setting`, stopping at the first call that fails;
// whether every call succeeded.
template <typename Encoder>
bool run_calls(const BandEncoderCalls<Encoder>& calls, Encoder* encoder, const FailingUse& use,
               int setting) {
    bool ok = calls.start(encoder, use.width, use.height, setting, 0) == 1;
    if (ok && use.rows_written > 0) {
        ok = calls.rows(encoder, use.rows_written) != nullptr &&
             calls.write(encoder, use.rows_written) == 1;
    }
    if (ok && use.finish) ok = calls.finish(encoder) == 1;
    return ok;
}

} // namespace tarnik::testing
