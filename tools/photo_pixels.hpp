#pragma once
// A photo's pixels as the command line reads them: a JPEG decoded by libjpeg-turbo and turned
// upright by its EXIF orientation, as a browser shows it. The page decodes with the browser.

#include "core/hill.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace tarnik {

// How pixels lie in memory: 3 bytes R, G, B, or 4 bytes B, G, R and one unused (Cairo's RGB24
// on a little-endian machine, which can draw on them where they are).
enum class PixelOrder { RGB, BGRX };

// Upright pixels, 3 bytes per pixel (4 in BGRX order), row 0 at the top, no padding between rows.
// They may be a reduced copy of the photo: `full_width` × `full_height` is the upright photo's own
// size, in whose pixels image positions are measured.
struct PhotoPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t full_width = 0;
    std::uint32_t full_height = 0;
    std::vector<std::uint8_t> rgb;
    PixelOrder order = PixelOrder::RGB;
};

// Photos with more pixels than this are refused rather than decoded.
inline constexpr std::uint64_t MAX_PHOTO_PIXELS = 150'000'000;

// The pixels of the JPEG `bytes`, upright. With `min_long_side` above 0 the decoder scales the
// photo down by the smallest of its factors (1/8 … 1) that keeps the longer side at least
// `min_long_side` pixels, which is far quicker than decoding it whole. A damaged but readable
// file gives what could be decoded. Errors: "not a JPEG file", "the JPEG file is damaged: ...",
// "the photo is too large (W × H pixels)".
Result<PhotoPixels> decode_photo(ByteView bytes, std::uint32_t min_long_side = 0,
                                 PixelOrder order = PixelOrder::RGB);

// `pixels` as stored turned upright by EXIF orientation `orientation` (1 to 8; anything else is
// taken as 1). Orientations 5 to 8 swap width and height. Full sizes are turned alike.
PhotoPixels upright(PhotoPixels pixels, int orientation);

// Where the pixel shown at (x, y) of the upright photo lies among the stored pixels, `width` ×
// `height` as stored, under EXIF orientation `orientation` (2 to 8; anything else: as stored).
inline std::pair<std::size_t, std::size_t> stored_position(std::size_t x, std::size_t y,
                                                           std::size_t width, std::size_t height,
                                                           int orientation) {
    switch (orientation) {
    case 2:
        return {width - 1 - x, y};
    case 3:
        return {width - 1 - x, height - 1 - y};
    case 4:
        return {x, height - 1 - y};
    case 5:
        return {y, x};
    case 6:
        return {y, height - 1 - x};
    case 7:
        return {width - 1 - y, height - 1 - x};
    case 8:
        return {width - 1 - y, x};
    default:
        return {x, y};
    }
}

// JPEG bytes of `width` × `height` pixels, rows `stride` bytes apart (0: packed), at `quality`
// (1 to 100); colour at full resolution (4:4:4), which keeps thin coloured lines and text sharp,
// or halved both ways (4:2:0, as cameras store it) when not `full_colour`.
Result<Bytes> encode_jpeg(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                          std::size_t stride, PixelOrder order, int quality,
                          bool full_colour = true);

} // namespace tarnik
