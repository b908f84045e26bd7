/*
 * Decodes a PNG into its raw 8-bit samples. read_png walks the chunks after the signature in file
 * order, checks each CRC, requires IHDR first, joins the IDAT payloads, and stops at IEND, leaving
 * any bytes after it unread. It then inflates the whole stream in one call into a buffer that
 * holds exactly a filter byte plus one row per image line. unfilter reverses each row's prediction
 * into image.samples.
 */
#include "core/png.hpp"

#include <zlib.h>

#include <cstdlib>
#include <string>

namespace tarnik {

namespace {

constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::uint32_t big_endian(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

int channels_of(int colour_type) {
    // These are the PNG colour types. Type 3 (palette) and unknown types return 0, which read_png
    // rejects at IHDR.
    switch (colour_type) {
    case 0:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

// The predictor of filter type 4.
std::uint8_t paeth(int a, int b, int c) {
    // Returns whichever of left, up or upper-left is closest to a + b - c, with ties going to a
    // and then b. Example: a=10, b=20, c=15 give p=15, so pa=5, pb=5, pc=0, and the result is c =
    // 15.
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// Undoes each row's filter in place; `rows` holds a filter byte before every row.
Status unfilter(Bytes& rows, PngImage& image) {
    const std::size_t stride = std::size_t(image.width) * image.channels;
    // One byte per sample, since only 8-bit depth is accepted, so bpp equals the channel count and
    // a reaches back one whole pixel.
    const std::size_t bpp = image.channels;
    image.samples.assign(stride * image.height, 0);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t type = rows[y * (stride + 1)];
        const std::uint8_t* in = rows.data() + y * (stride + 1) + 1;
        std::uint8_t* out = image.samples.data() + y * stride;
        // Filters predict from already-decoded bytes, so the previous row is read from the output.
        // On the first row up is null, which makes b and c zero.
        const std::uint8_t* up = y > 0 ? out - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= bpp ? out[i - bpp] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= bpp ? up[i - bpp] : 0;
            int predicted = 0;
            switch (type) {
            case 0:
                break;
            case 1:
                predicted = a;
                break;
            case 2:
                predicted = b;
                break;
            case 3:
                // The sum is computed in int (at most 510), so it cannot overflow, and the
                // division rounds down.
                predicted = (a + b) / 2;
                break;
            case 4:
                predicted = paeth(a, b, c);
                break;
            default:
                return Error{"unknown PNG row filter " + std::to_string(type)};
            }
            // The cast wraps the sum modulo 256, which matches how PNG filters add.
            out[i] = static_cast<std::uint8_t>(in[i] + predicted);
        }
    }
    return success();
}

} // namespace

Result<PngImage> read_png(ByteView bytes, std::size_t max_pixels) {
    if (bytes.size() < 8 || !std::equal(SIGNATURE, SIGNATURE + 8, bytes.begin()))
        return Error{"not a PNG image"};
    PngImage image;
    Bytes compressed;
    bool header = false, ended = false;
    std::size_t at = 8;
    while (!ended) {
        // Every chunk needs 12 bytes beyond its data: length, type and CRC. Both checks subtract
        // from the size instead of adding to at, so nothing overflows.
        if (bytes.size() - at < 12) return Error{"the PNG image is truncated"};
        const std::uint32_t length = big_endian(bytes.data() + at);
        if (length > bytes.size() - at - 12) return Error{"the PNG image is truncated"};
        const std::uint8_t* type = bytes.data() + at + 4;
        const std::uint8_t* data = type + 4;
        // The CRC covers the type and data, not the length field.
        const uLong crc = crc32(crc32(0, nullptr, 0), type, length + 4);
        if (crc != big_endian(data + length)) return Error{"a PNG chunk is damaged (checksum)"};
        const std::string name(reinterpret_cast<const char*>(type), 4);
        // at moves past the chunk before the chunk is handled, so each branch only needs type and
        // data.
        at += 12 + std::size_t{length};
        if (!header && name != "IHDR") return Error{"the PNG image has no header"};
        if (name == "IHDR") {
            if (header || length != 13) return Error{"the PNG header is malformed"};
            header = true;
            // Clamping to 2^30 keeps the cast to int in range; the max_pixels check below rejects
            // such sizes anyway.
            image.width = static_cast<int>(std::min<std::uint32_t>(big_endian(data), 1u << 30));
            image.height =
                static_cast<int>(std::min<std::uint32_t>(big_endian(data + 4), 1u << 30));
            // IHDR bytes 8 to 12 hold bit depth, colour type, compression, filter method and
            // interlace.
            image.channels = channels_of(data[9]);
            if (image.width == 0 || image.height == 0) return Error{"the PNG image has no pixels"};
            if (data[8] != 8 || image.channels == 0 || data[10] != 0 || data[11] != 0)
                return Error{"only 8-bit grey, RGB or RGBA PNG images without palette are read"};
            if (data[12] != 0) return Error{"interlaced PNG images are not read"};
            if (std::size_t(image.width) * std::size_t(image.height) > max_pixels)
                return Error{"the PNG image is too large"};
        } else if (name == "IDAT") {
            compressed.insert(compressed.end(), data, data + length);
        } else if (name == "IEND") {
            ended = true;
        } else if (name == "PLTE" && image.channels != 3 && image.channels != 4) {
            return Error{"only 8-bit grey, RGB or RGBA PNG images without palette are read"};
        } else if (!(type[0] & 0x20)) {
            // A critical chunk not known here changes how the image reads.
            return Error{"the PNG image has an unknown critical chunk " + name};
        }
    }
    const std::size_t stride = std::size_t(image.width) * image.channels;
    Bytes rows((stride + 1) * image.height);
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return Error{"the PNG image cannot be unpacked"};
    stream.next_in = compressed.data();
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = rows.data();
    stream.avail_out = static_cast<uInt>(rows.size());
    // A single Z_FINISH call returns Z_STREAM_END only when the whole stream fits in rows.
    // Together with the exact size check, both short and overlong data fail.
    const int status = inflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    // inflateEnd runs before the status check, so the stream is released on both the success and
    // the error path.
    inflateEnd(&stream);
    if (status != Z_STREAM_END || produced != rows.size())
        return Error{"the PNG image data is damaged or incomplete"};
    if (Status done = unfilter(rows, image); !done) return Error{done.error()};
    return image;
}

} // namespace tarnik
