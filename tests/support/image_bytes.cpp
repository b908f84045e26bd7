/*
 * Builds small image files byte by byte for parser tests. These are TIFF with IFD0 and optional
 * Exif and GPS IFDs, JPEG with segments before a synthetic scan, and PNG as one grey pixel or a
 * filtered image over several IDAT chunks. They also include WebP in a RIFF with VP8X, and HEIF
 * with iloc, iinf and iref entries for Exif items. be, le32, cat, box, full_box and the chunk
 * helpers give fixed-width integers and container framing, and the format builders nest these.
 */
#include "tests/support/image_bytes.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <zlib.h>

namespace tarnik::image_bytes {

namespace {

// Any type not listed, such as BYTE, ASCII or UNDEFINED, is one byte per element.
std::size_t type_size(std::uint16_t type) {
    switch (type) {
    case SHORT:
    case SSHORT:
        return 2;
    case LONG:
    case SLONG:
    case FLOAT:
        return 4;
    case RATIONAL:
    case SRATIONAL:
    case DOUBLE:
        return 8;
    default:
        return 1;
    }
}

// put writes the low `width` bytes of a value in the chosen byte order. patch rewrites a four-byte
// word already written, which is how IFD pointers get filled in after their target is placed.
struct Writer {
    bool big_endian;
    Bytes out;

    void put(std::uint32_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            std::size_t shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void patch(std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            std::size_t shift = big_endian ? 8 * (3 - i) : 8 * i;
            out[at + i] = static_cast<std::uint8_t>(value >> shift);
        }
    }
};

Bytes field_value(const TiffField& field, bool big_endian) {
    Writer w{big_endian, {}};
    // ASCII values are the text bytes exactly as given, so the caller must include any terminating
    // NUL.
    if (field.type == ASCII) return Bytes(field.text.begin(), field.text.end());
    // A RATIONAL's two words and a DOUBLE's halves are each four bytes wide.
    std::size_t width = field.type == RATIONAL || field.type == SRATIONAL || field.type == DOUBLE
                            ? 4
                            : type_size(field.type);
    // Each word is one element, except that RATIONAL, SRATIONAL and DOUBLE use two words per
    // element.
    for (std::uint32_t word : field.words)
        w.put(word, width);
    return w.out;
}

std::uint32_t field_count(const TiffField& field) {
    if (field.type == ASCII) return static_cast<std::uint32_t>(field.text.size());
    // Two words make one element, so {45, 1, 59, 1, 0, 1} gives a count of 3.
    if (field.type == RATIONAL || field.type == SRATIONAL || field.type == DOUBLE)
        return static_cast<std::uint32_t>(field.words.size() / 2);
    return static_cast<std::uint32_t>(field.words.size());
}

// Writes one IFD at the end of `w` with its out-of-line values behind it. `pointers` receives the
// offsets of the value fields of the given pointer tags so they can be patched later.
void write_ifd(Writer& w, std::vector<TiffField> fields,
               std::vector<std::pair<std::uint16_t, std::size_t>>& pointers) {
    std::size_t start = w.out.size();
    w.put(static_cast<std::uint32_t>(fields.size()), 2);
    // Values that do not fit in an entry go after the count (2 bytes), the 12-byte entries and the
    // next-IFD word (4 bytes). Three fields from offset 8 start their data at 50. Offsets are
    // counted from the start of the TIFF header.
    std::size_t data_at = start + 2 + 12 * fields.size() + 4;
    Bytes data;
    for (const TiffField& field : fields) {
        Bytes value = field_value(field, w.big_endian);
        w.put(field.tag, 2);
        w.put(field.type, 2);
        w.put(field_count(field), 4);
        // The Exif (0x8769) and GPS (0x8825) pointer fields record where their value word is, so
        // build_tiff can patch it.
        if (field.tag == 0x8769 || field.tag == 0x8825)
            pointers.emplace_back(field.tag, w.out.size());
        if (value.size() <= 4) {
            // An inline value is padded with zeros to fill the four-byte field.
            value.resize(4, 0);
            w.out.insert(w.out.end(), value.begin(), value.end());
        } else {
            w.put(static_cast<std::uint32_t>(data_at + data.size()), 4);
            data.insert(data.end(), value.begin(), value.end());
            // Each out-of-line value starts on an even offset, as TIFF requires word alignment.
            if (data.size() % 2) data.push_back(0);
        }
    }
    w.put(0, 4); // no next IFD
    w.out.insert(w.out.end(), data.begin(), data.end());
}

} // namespace

Bytes build_tiff(const TiffSpec& spec) {
    Writer w{spec.big_endian, {}};
    // This is the byte order mark and 42, followed by the offset of IFD0.
    w.out = spec.big_endian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    const std::size_t padding = spec.image_data.size() & 1;
    // Image data sits between the header and IFD0, padded to even length, so IFD0 starts at 8 plus
    // its padded size.
    w.put(static_cast<std::uint32_t>(8 + spec.image_data.size() + padding), 4);
    w.out.insert(w.out.end(), spec.image_data.begin(), spec.image_data.end());
    w.out.resize(w.out.size() + padding);
    std::vector<TiffField> ifd0 = spec.ifd0;
    // Pointer fields go at the end of IFD0 with a placeholder of 0, which is patched once the
    // sub-IFD's position is known.
    if (!spec.exif.empty()) ifd0.push_back({0x8769, LONG, {0}, {}});
    if (!spec.gps.empty()) ifd0.push_back({0x8825, LONG, {0}, {}});
    std::vector<std::pair<std::uint16_t, std::size_t>> pointers;
    write_ifd(w, ifd0, pointers);
    std::vector<std::pair<std::uint16_t, std::size_t>> unused;
    // Each sub-IFD is appended after IFD0 and its pointer is patched to that start; pointer tags
    // inside a sub-IFD are ignored.
    for (auto [tag, at] : pointers) {
        w.patch(at, static_cast<std::uint32_t>(w.out.size()));
        write_ifd(w, tag == 0x8769 ? spec.exif : spec.gps, unused);
    }
    return w.out;
}

Bytes jpeg_segment(std::uint8_t marker, std::string_view payload) {
    // The segment length counts its own two bytes and the payload, but not the marker.
    std::size_t length = payload.size() + 2;
    Bytes out(4 + payload.size());
    out[0] = 0xFF;
    out[1] = marker;
    out[2] = static_cast<std::uint8_t>(length >> 8);
    out[3] = static_cast<std::uint8_t>(length);
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

Bytes exif_app1(const Bytes& tiff) {
    // The Exif identifier ends in two NULs, so its length must be given explicitly.
    std::string payload("Exif\0\0", 6);
    payload.append(tiff.begin(), tiff.end());
    return jpeg_segment(0xE1, payload);
}

// Start-of-scan payload: one component with id 1 and table 0, spectral range 0 to 63,
// approximation 0.
static const std::string SOS_PAYLOAD("\x01\x01\x00\x00\x3F\x00", 6);

Bytes build_jpeg(const std::vector<Bytes>& segments, std::size_t scan_size) {
    Bytes out{0xFF, 0xD8};
    for (const Bytes& segment : segments)
        out.insert(out.end(), segment.begin(), segment.end());
    Bytes sos = jpeg_segment(0xDA, SOS_PAYLOAD);
    out.insert(out.end(), sos.begin(), sos.end());
    // The filler (i × 131 + 7) % 255 is never 255, so no bare 0xFF occurs. A stuffed FF 00 goes a
    // third of the way in and a restart marker FF D0 two thirds in; with a scan_size of 1 or 2 the
    // two positions coincide and only the stuffed byte is written.
    for (std::size_t i = 0; i < scan_size; ++i) {
        // Entropy-coded bytes never hold a bare 0xFF; a stuffed one and a restart marker do occur.
        if (i == scan_size / 3) {
            out.insert(out.end(), {0xFF, 0x00});
        } else if (i == 2 * scan_size / 3) {
            out.insert(out.end(), {0xFF, 0xD0});
        } else {
            out.push_back(static_cast<std::uint8_t>((i * 131 + 7) % 255));
        }
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

std::size_t start_of_scan(const Bytes& jpeg) {
    // The last copy of the start of scan segment: the scan data holds no 0xFF 0xDA, but
    // metadata segments ahead of it may.
    Bytes sos = jpeg_segment(0xDA, SOS_PAYLOAD);
    // find_end returns the end when there is no match, so a JPEG without this segment gives its
    // own size.
    auto at = std::find_end(jpeg.begin(), jpeg.end(), sos.begin(), sos.end());
    return static_cast<std::size_t>(at - jpeg.begin());
}

// Writes the low `width` bytes, most significant first; higher bytes are dropped.
Bytes be(std::uint64_t value, std::size_t width) {
    Bytes out;
    for (std::size_t i = width; i-- > 0;)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes box(std::string_view type, const Bytes& body) {
    // An ISO box size counts its own 8-byte header of size and type.
    return cat({be(body.size() + 8, 4), bytes_of(type), body});
}

Bytes full_box(std::string_view type, std::uint8_t version, const Bytes& body) {
    // A full box adds a version byte and three zero flag bytes in front of the body.
    return box(type, cat({Bytes{version, 0, 0, 0}, body}));
}

Bytes png_chunk(std::string_view type, const Bytes& data) {
    Bytes typed = cat({bytes_of(type), data});
    // The PNG CRC covers the type and the data but not the length.
    uLong crc = crc32(0, typed.data(), static_cast<uInt>(typed.size()));
    return cat({be(data.size(), 4), typed, be(crc, 4)});
}

// Extra chunks go between IHDR and IDAT.
Bytes build_png(const std::vector<Bytes>& chunks) {
    // One 8-bit grey pixel: width 1, height 1, depth 8, colour type 0; its row is filter 0, 0x80.
    const Bytes header = cat({be(1, 4), be(1, 4), Bytes{8, 0, 0, 0, 0}});
    const Bytes row = {0, 0x80};
    // compress gives a zlib stream, which is the form IDAT expects.
    Bytes packed(compressBound(row.size()));
    uLongf packed_size = packed.size();
    compress(packed.data(), &packed_size, row.data(), row.size());
    packed.resize(packed_size);
    Bytes out = cat({bytes_of("\x89PNG\r\n\x1A\n"), png_chunk("IHDR", header)});
    for (const Bytes& chunk : chunks)
        out.insert(out.end(), chunk.begin(), chunk.end());
    return cat({out, png_chunk("IDAT", packed), png_chunk("IEND", {})});
}

Bytes png_image(int width, int height, int channels, const Bytes& samples, int filter,
                std::size_t pieces) {
    const std::size_t stride = std::size_t(width) * channels;
    Bytes rows;
    for (int y = 0; y < height; ++y) {
        // A negative filter cycles the types 0 to 4 (none, sub, up, average, Paeth) by row, so
        // that every decoder path is used.
        const int type = filter >= 0 ? filter : y % 5;
        rows.push_back(static_cast<std::uint8_t>(type));
        const std::uint8_t* row = samples.data() + y * stride;
        const std::uint8_t* up = y > 0 ? row - stride : nullptr;
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the byte one pixel to the left, b the byte above, and c the byte above-left.
            // Each is zero outside the image.
            const int a = i >= std::size_t(channels) ? row[i - channels] : 0;
            const int b = up ? up[i] : 0;
            const int c = up && i >= std::size_t(channels) ? up[i - channels] : 0;
            const int p = a + b - c;
            // Paeth picks the neighbour nearest to p = a + b − c, and ties go to a, then b. For a
            // = 10, b = 20, c = 15, p = 15 and c wins.
            const int paeth =
                std::abs(p - a) <= std::abs(p - b) && std::abs(p - a) <= std::abs(p - c)
                    ? a
                    : (std::abs(p - b) <= std::abs(p - c) ? b : c);
            const int predicted[] = {0, a, b, (a + b) / 2, paeth};
            // The subtraction wraps modulo 256, as the PNG filters define.
            rows.push_back(static_cast<std::uint8_t>(row[i] - predicted[type]));
        }
    }
    Bytes packed(compressBound(rows.size()));
    uLongf packed_size = packed.size();
    compress2(packed.data(), &packed_size, rows.data(), rows.size(), 6);
    packed.resize(packed_size);
    // Indexed by channel count: 1 is grey (0), 2 is grey with alpha (4), 3 is RGB (2) and 4 is
    // RGBA (6); index 0 is not a valid count.
    const std::uint8_t colour_type[] = {0, 0, 4, 2, 6};
    Bytes out = cat({bytes_of("\x89PNG\r\n\x1A\n"),
                     png_chunk("IHDR", cat({be(width, 4), be(height, 4),
                                            Bytes{8, colour_type[channels], 0, 0, 0}}))});
    // Adding 1 keeps the count at most `pieces`. For example, 100 bytes in 3 pieces gives 34, 34
    // and 32.
    const std::size_t piece = packed.size() / pieces + 1;
    for (std::size_t at = 0; at < packed.size(); at += piece) {
        const Bytes part(packed.begin() + at, packed.begin() + std::min(packed.size(), at + piece));
        const Bytes chunk = png_chunk("IDAT", part);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    const Bytes end = png_chunk("IEND", {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

Bytes webp_chunk(std::string_view type, const Bytes& data) {
    // The chunk size is little-endian and excludes the pad byte that keeps chunks at even offsets.
    Bytes chunk = cat({bytes_of(type), le32(static_cast<std::uint32_t>(data.size())), data});
    if (data.size() % 2) chunk.push_back(0);
    return chunk;
}

Bytes riff(const Bytes& chunks) {
    // The RIFF size counts the "WEBP" form type and the chunks, not the first 8 bytes.
    return cat({bytes_of("RIFF"), le32(static_cast<std::uint32_t>(chunks.size() + 4)),
                bytes_of("WEBP"), chunks});
}

Bytes build_webp(const std::vector<Bytes>& chunks) {
    // VP8X: flags with the EXIF bit, canvas 8 × 8 (stored minus one, 24 bits each).
    const Bytes vp8x = {0x08, 0, 0, 0, 7, 0, 0, 7, 0, 0};
    // An 8 × 8 grey frame as an encoder writes it.
    const Bytes vp8 = {0x50, 0x01, 0x00, 0x9d, 0x01, 0x2a, 0x08, 0x00, 0x08, 0x00, 0x02, 0x00,
                       0x34, 0x25, 0xa4, 0x00, 0x04, 0x74, 0x00, 0x00, 0xfe, 0x68, 0x00, 0x00};
    Bytes body = cat({webp_chunk("VP8X", vp8x), webp_chunk("VP8 ", vp8)});
    for (const Bytes& chunk : chunks)
        body.insert(body.end(), chunk.begin(), chunk.end());
    return riff(body);
}

Bytes build_heif(const Heif& h) {
    using namespace std::string_literals;
    // Each Exif item: the 4-byte offset of the TIFF header behind it, "Exif" 0 0, the TIFF.
    Bytes data;
    std::vector<std::pair<std::size_t, std::size_t>> placed; // (offset in data, size)
    for (const HeifExif& exif : h.exif) {
        Bytes item = cat({be(h.tiff_offset, 4), bytes_of("Exif\0\0"s), exif.tiff});
        placed.emplace_back(data.size(), item.size());
        data.insert(data.end(), item.begin(), item.end());
    }
    Bytes ftyp_body = cat({bytes_of(h.major), be(0, 4)});
    for (const std::string& brand : h.compatible)
        ftyp_body = cat({ftyp_body, bytes_of(brand)});
    Bytes ftyp = box("ftyp", ftyp_body);
    Bytes mdat = h.in_idat ? Bytes{} : box("mdat", data);
    // The mdat's data starts after ftyp and the mdat's own 8-byte header.
    std::size_t source_start = h.in_idat ? 0 : ftyp.size() + 8;

    // iloc version 2 uses 32-bit item ids, and the iref box then uses version 1 with the same
    // width.
    const bool wide_ids = h.iloc_version == 2;
    auto id = [&](std::size_t value) { return be(value, wide_ids ? 4 : 2); };
    // iloc versions 1 and 2 have a construction method field: 1 means idat and 0 means file
    // offsets.
    const Bytes method = h.iloc_version ? be(h.in_idat ? 1 : 0, 2) : Bytes{};
    Bytes entries;
    // The images come first, each with an extent of its own.
    for (std::size_t image = 1; image <= h.images; ++image)
        entries = cat({entries, id(image), h.iloc_version ? be(0, 2) : Bytes{}, be(0, 2), be(0, 4),
                       be(1, 2), be(0, 4), be(1, 4)});
    for (std::size_t k = 0; k < h.exif.size(); ++k) {
        auto [start, size] = placed[k];
        Bytes extents;
        // Each Exif item is split into h.extents parts, and the last takes the remainder: 100
        // bytes in 3 gives 33, 33 and 34. open_length writes the last length as 0.
        std::size_t piece = size / h.extents;
        for (std::size_t e = 0; e < h.extents; ++e) {
            std::size_t offset = e * piece;
            std::size_t length = e + 1 == h.extents ? size - offset : piece;
            if (e + 1 == h.extents && h.open_length) length = 0;
            extents = cat({extents, be(offset, 4), be(length, 4)});
        }
        // Base offset 4 bytes wide, extents' offsets and lengths 4 bytes wide.
        entries = cat({entries, id(h.images + 1 + k), method, be(0, 2), be(source_start + start, 4),
                       be(h.extents, 2), extents});
    }
    const std::size_t items = h.images + h.exif.size();
    // 0x44 sets offset and length sizes of 4 bytes; 0x40 sets a 4-byte base offset and no index
    // field.
    Bytes iloc = full_box("iloc", h.iloc_version, cat({Bytes{0x44, 0x40}, id(items), entries}));
    auto infe = [&](std::size_t item_id, std::string_view type) {
        return full_box(
            "infe", h.infe_version,
            cat({be(item_id, h.infe_version == 2 ? 2 : 4), be(0, 2), bytes_of(type), Bytes{0}}));
    };
    Bytes infes;
    for (std::size_t image = 1; image <= h.images; ++image)
        infes = cat({infes, infe(image, "hvc1")});
    for (std::size_t k = 0; k < h.exif.size(); ++k)
        infes = cat({infes, infe(h.images + 1 + k, "Exif")});
    Bytes iinf = full_box("iinf", 0, cat({be(items, 2), infes}));
    Bytes references;
    // An Exif item with a nonzero `describes` gets a cdsc reference to that one item.
    for (std::size_t k = 0; k < h.exif.size(); ++k)
        if (h.exif[k].describes)
            references =
                cat({references,
                     box("cdsc", cat({id(h.images + 1 + k), be(1, 2), id(h.exif[k].describes)}))});
    // The handler box holds pre_defined 0, "pict", twelve reserved zero bytes and an empty name;
    // the primary item is 1.
    Bytes meta_body = cat({full_box("hdlr", 0, cat({be(0, 4), bytes_of("pict"), Bytes(13, 0)})),
                           full_box("pitm", 0, be(1, 2)), iinf, iloc});
    if (!references.empty())
        meta_body = cat({meta_body, full_box("iref", wide_ids ? 1 : 0, references)});
    if (h.in_idat) meta_body = cat({meta_body, box("idat", data)});
    // mdat comes before meta, which source_start assumes when it computes the file offsets.
    return cat({ftyp, mdat, full_box("meta", 0, meta_body)});
}

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty result.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace tarnik::image_bytes
