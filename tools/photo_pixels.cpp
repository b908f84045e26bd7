/*
 * Decodes and encodes JPEGs with libjpeg-turbo and turns decoded pixels upright. decode_photo
 * checks the start marker, reads the header, and refuses oversized images before allocating
 * anything. It then picks a scaling factor with choose_scale and decompresses into a packed
 * buffer. Finally it reads the EXIF orientation from the same bytes and passes the buffer through
 * upright. Both decode and encode hold the turbojpeg handle in a unique_ptr with HandleCloser, so
 * every return path destroys it.
 */
#include "tools/photo_pixels.hpp"

#include "core/metadata.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <turbojpeg.h>
#include <utility>

namespace tarnik {

namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};

std::string turbo_error(tjhandle handle) {
    return tjGetErrorStr2(handle);
}

// The scaling factor (num/denom) whose scaled longer side is the smallest still at least
// `min_long_side`; 1/1 when none is asked for or none reaches it.
tjscalingfactor choose_scale(int width, int height, std::uint32_t min_long_side) {
    // For a 4000 × 3000 photo and min_long_side 1000, 1/4 gives 1000 and beats 1/2 (2000). Asking
    // for 5000 keeps 1/1, and factors above 1 never win because their side is not below the
    // starting one.
    tjscalingfactor chosen{1, 1};
    if (min_long_side == 0) return chosen;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    const int longest = std::max(width, height);
    int chosen_side = longest;
    for (int i = 0; factors && i < count; ++i) {
        const int side = TJSCALED(longest, factors[i]);
        if (side >= static_cast<int>(min_long_side) && side < chosen_side) {
            chosen = factors[i];
            chosen_side = side;
        }
    }
    return chosen;
}

} // namespace

Result<PhotoPixels> decode_photo(ByteView bytes, std::uint32_t min_long_side, PixelOrder order) {
    // Only the FF D8 start marker is checked here; the header read below catches other damage.
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return Error{"not a JPEG file"};
    std::unique_ptr<void, HandleCloser> decoder(tjInitDecompress());
    if (!decoder) return Error{"the JPEG decoder could not start"};
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                            &width, &height, &subsampling, &colorspace) != 0)
        return Error{"the JPEG file is damaged: " + turbo_error(decoder.get())};
    if (width <= 0 || height <= 0) return Error{"the JPEG file is damaged: it holds no image"};
    // The product is taken in 64 bits so large sizes cannot overflow, and the limit is tested
    // before any buffer is allocated.
    if (std::uint64_t(width) * std::uint64_t(height) > MAX_PHOTO_PIXELS)
        return Error{"the photo is too large (" + std::to_string(width) + " × " +
                     std::to_string(height) + " pixels)"};

    const tjscalingfactor scale = choose_scale(width, height, min_long_side);
    PhotoPixels pixels;
    // TJSCALED rounds up, so a 4001-pixel side at 1/4 gives 1001; the full sizes keep the stored
    // photo's own size for measuring positions.
    pixels.width = static_cast<std::uint32_t>(TJSCALED(width, scale));
    pixels.height = static_cast<std::uint32_t>(TJSCALED(height, scale));
    pixels.full_width = static_cast<std::uint32_t>(width);
    pixels.full_height = static_cast<std::uint32_t>(height);
    pixels.order = order;
    const std::size_t bytes_per_pixel = order == PixelOrder::RGB ? 3 : 4;
    // The buffer is packed, matching the pitch of 0 passed to the decoder, which then takes rows
    // as width × pixel size apart.
    pixels.rgb.resize(std::size_t(pixels.width) * pixels.height * bytes_per_pixel);
    // A warning still leaves decoded data in the buffer, so only other errors fail; this is how a
    // damaged but readable file yields what could be decoded.
    if (tjDecompress2(decoder.get(), bytes.data(), static_cast<unsigned long>(bytes.size()),
                      pixels.rgb.data(), static_cast<int>(pixels.width), 0,
                      static_cast<int>(pixels.height),
                      order == PixelOrder::RGB ? TJPF_RGB : TJPF_BGRX, TJFLAG_ACCURATEDCT) != 0 &&
        tjGetErrorCode(decoder.get()) != TJERR_WARNING)
        return Error{"the JPEG file is damaged: " + turbo_error(decoder.get())};

    ImageMetaData meta;
    load_image_from_bytes(meta, bytes);
    return upright(std::move(pixels), meta.orientation);
}

PhotoPixels upright(PhotoPixels pixels, int orientation) {
    // Orientation 1 and out-of-range values return the pixels untouched, with no pixel pass.
    if (orientation < 2 || orientation > 8) return pixels;
    const std::size_t w = pixels.width, h = pixels.height;
    // Orientations 5 to 8 transpose, so the output walks the swapped sizes while stored_position
    // still gets the stored w and h.
    const bool swapped = orientation >= 5;
    PhotoPixels turned;
    turned.order = pixels.order;
    const std::size_t bytes_per_pixel = pixels.order == PixelOrder::RGB ? 3 : 4;
    turned.width = swapped ? pixels.height : pixels.width;
    turned.height = swapped ? pixels.width : pixels.height;
    turned.full_width = swapped ? pixels.full_height : pixels.full_width;
    turned.full_height = swapped ? pixels.full_width : pixels.full_height;
    // The byte count is unchanged because only width and height trade places. The loop fills the
    // output in row order and fetches each pixel from its stored spot; for example, orientation 6
    // on a 4 × 3 stored image gives a 3 × 4 output whose (0, 0) comes from stored (0, 2).
    turned.rgb.resize(pixels.rgb.size());
    std::uint8_t* out = turned.rgb.data();
    for (std::size_t y = 0; y < turned.height; ++y) {
        for (std::size_t x = 0; x < turned.width; ++x, out += bytes_per_pixel) {
            const auto [sx, sy] = stored_position(x, y, w, h, orientation);
            const std::uint8_t* in = pixels.rgb.data() + (sy * w + sx) * bytes_per_pixel;
            std::copy(in, in + bytes_per_pixel, out);
        }
    }
    return turned;
}

Result<Bytes> encode_jpeg(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                          std::size_t stride, PixelOrder order, int quality, bool full_colour) {
    std::unique_ptr<void, HandleCloser> encoder(tjInitCompress());
    if (!encoder) return Error{"cannot start the JPEG encoder"};
    // tjCompress2 allocates the output buffer itself, so it is released with tjFree on the failure
    // path and after copying into Bytes on success.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (tjCompress2(encoder.get(), pixels, static_cast<int>(width), static_cast<int>(stride),
                    static_cast<int>(height), order == PixelOrder::RGB ? TJPF_RGB : TJPF_BGRX,
                    &buffer, &size, full_colour ? TJSAMP_444 : TJSAMP_420, quality, 0) != 0) {
        const std::string error = turbo_error(encoder.get());
        tjFree(buffer);
        return Error{"cannot encode the JPEG: " + error};
    }
    Bytes out(buffer, buffer + size);
    tjFree(buffer);
    return out;
}

} // namespace tarnik
