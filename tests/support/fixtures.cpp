/*
 * Builds shared test data. This includes the shipped peak list unpacked from its gzip file in the
 * source tree, panoramas seen from a given point on it, hills placed by bearing and distance, and
 * a phone JPEG with EXIF. It also builds large gzip members from repeated compressed pieces.
 * gzip_repeated relies on each deflate_piece being raw deflate that ends on a byte boundary with a
 * reset dictionary, so one piece's bytes can be repeated and then followed by a final piece.
 */
#include "tests/support/fixtures.hpp"

#include "tests/support/image_bytes.hpp"

#include "core/numbers.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <zlib.h>

namespace tarnik::testing {

Bytes shipped_peak_list() {
    std::ifstream in(TARNIK_SOURCE_DIR "/web/tarnik.dat.gz", std::ios::binary);
    Bytes packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto text = gunzip(packed);
    // gunzip's error text is rethrown with a prefix that names the file.
    if (!text) throw std::runtime_error("shipped peak list: " + text.error());
    return std::move(text.value());
}

Bytes deflate_piece(std::string_view input, bool last) {
    z_stream stream{};
    // Negative window bits give raw deflate without a zlib header or trailer, so the pieces can
    // sit inside one gzip member.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("gzip: cannot initialise");
    // The buffer is deflateBound plus a margin, so the single deflate call can finish without a
    // second round of output.
    Bytes out(deflateBound(&stream, static_cast<uLong>(input.size())) + 64);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    // Z_FULL_FLUSH ends on a byte boundary and resets the dictionary, which lets the piece be
    // copied; Z_FINISH instead writes the final block.
    deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

namespace {

// The gzip trailer holds the CRC and the size as little-endian 32-bit words.
void append_le32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

} // namespace

// For example, a 100-byte text gives per_chunk = 10485. A count of 25000 then gives 2 repeated
// chunks and a rest of 4030 copies. A count below per_chunk gives no chunks, and the rest holds
// every copy.
Bytes gzip_repeated(std::string_view text, std::size_t count) {
    // A chunk of about a mebibyte of whole copies is compressed once and its data repeated.
    const std::size_t per_chunk =
        std::max<std::size_t>(1, (1u << 20) / std::max<std::size_t>(1, text.size()));
    std::string chunk;
    for (std::size_t i = 0; i < std::min(per_chunk, count); ++i)
        chunk += text;
    const std::size_t chunks = count / per_chunk;
    std::string rest;
    for (std::size_t i = 0; i < count % per_chunk; ++i)
        rest += text;

    // The gzip header is the magic number and deflate method 8, with no flags, no modification
    // time, extra flags 0 and OS 0xFF.
    Bytes out = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF};
    const Bytes chunk_data = deflate_piece(chunk, false);
    const uLong chunk_crc =
        crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t i = 0; i < chunks; ++i) {
        out.insert(out.end(), chunk_data.begin(), chunk_data.end());
        // crc32_combine extends the running CRC by one chunk's CRC and length without reading the
        // data again.
        crc = crc32_combine(crc, chunk_crc, static_cast<z_off_t>(chunk.size()));
    }
    // The rest always ends the stream as the final block, even when it is empty.
    const Bytes rest_data = deflate_piece(rest, true);
    out.insert(out.end(), rest_data.begin(), rest_data.end());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), static_cast<uInt>(rest.size()));
    append_le32(out, static_cast<std::uint32_t>(crc));
    // Gzip's ISIZE holds only the low 32 bits of the length.
    append_le32(out, static_cast<std::uint32_t>(count * text.size())); // size modulo 2^32
    return out;
}

Panorama shipped_panorama(double lat_deg, double lon_deg, double height_m) {
    Panorama pano;
    load_data_from_bytes(pano, shipped_peak_list());
    pano.view_lat = lat_deg * RAD_PER_DEG;
    pano.view_lon = lon_deg * RAD_PER_DEG;
    pano.view_height = height_m;
    // Angles are recomputed after the viewpoint is set; without this the hills keep values from no
    // viewpoint.
    update_angles(pano);
    return pano;
}

Hill hill_at(const Panorama& pano, double azimuth, double distance, double height,
             std::string name) {
    // This is the angular distance on the sphere. The lines below follow the great-circle
    // destination formula from the viewpoint along `azimuth`.
    const double delta = distance / MEAN_EARTH_RADIUS;
    const double lat1 = pano.view_lat;
    const double lat2 = std::asin(std::sin(lat1) * std::cos(delta) +
                                  std::cos(lat1) * std::sin(delta) * std::cos(azimuth));
    const double lon2 =
        pano.view_lon + std::atan2(std::sin(azimuth) * std::sin(delta) * std::cos(lat1),
                                   std::cos(delta) - std::sin(lat1) * std::sin(lat2));
    Hill hill;
    hill.lat = lat2;
    hill.lon = lon2;
    hill.height = height;
    hill.name = std::move(name);
    return hill;
}

Bytes phone_jpeg() {
    using namespace std::string_literals;
    using namespace image_bytes;
    // IFD0 holds the make and model tags. The Exif IFD holds the 35 mm equivalent focal length,
    // 28. The GPS IFD holds N 45°59'0" and E 7°47'0", an altitude of 3089 and an image direction
    // of 265 degrees.
    TiffSpec spec{false,
                  {{0x10F, ASCII, {}, "Phone\0"s}, {0x110, ASCII, {}, "X1\0"s}},
                  {{0xA405, SHORT, {28}, {}}},
                  {{1, ASCII, {}, "N\0"s},
                   {2, RATIONAL, {45, 1, 59, 1, 0, 1}, {}},
                   {3, ASCII, {}, "E\0"s},
                   {4, RATIONAL, {7, 1, 47, 1, 0, 1}, {}},
                   {6, RATIONAL, {3089, 1}, {}},
                   {0x11, RATIONAL, {265, 1}, {}}}};
    return build_jpeg({exif_app1(build_tiff(spec))});
}

} // namespace tarnik::testing
