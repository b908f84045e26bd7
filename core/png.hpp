#pragma once
// PNG images read as the samples they store: 8 bits per sample, greyscale, greyscale with alpha,
// RGB or RGBA, not interlaced. No colour management of any kind is applied (gamma, ICC profiles,
// sRGB intent and the other ancillary chunks are skipped unread), so that samples that are data
// rather than colour, such as elevations packed into red, green and blue, come out exactly.

#include "core/hill.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <cstdint>

namespace tarnik {

struct PngImage {
    int width = 0;
    int height = 0;
    int channels = 0; // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
    Bytes samples;    // row after row from the top, `channels` bytes per pixel
};

// The image of a PNG file. Every chunk's checksum is checked, so a damaged or truncated file
// fails, as does an image of more than `max_pixels` pixels or of a kind not listed above; the
// errors are short sentences.
Result<PngImage> read_png(ByteView bytes, std::size_t max_pixels = std::size_t{1} << 24);

} // namespace tarnik
