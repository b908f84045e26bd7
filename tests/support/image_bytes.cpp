#include "tests/support/image_bytes.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tarnik::image_bytes {

namespace {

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
    if (field.type == ASCII) return Bytes(field.text.begin(), field.text.end());
    // A RATIONAL's two words and a DOUBLE's halves are each four bytes wide.
    std::size_t width = field.type == RATIONAL || field.type == SRATIONAL || field.type == DOUBLE
                            ? 4
                            : type_size(field.type);
    for (std::uint32_t word : field.words)
        w.put(word, width);
    return w.out;
}

std::uint32_t field_count(const TiffField& field) {
    if (field.type == ASCII) return static_cast<std::uint32_t>(field.text.size());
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
    std::size_t data_at = start + 2 + 12 * fields.size() + 4;
    Bytes data;
    for (const TiffField& field : fields) {
        Bytes value = field_value(field, w.big_endian);
        w.put(field.tag, 2);
        w.put(field.type, 2);
        w.put(field_count(field), 4);
        if (field.tag == 0x8769 || field.tag == 0x8825)
            pointers.emplace_back(field.tag, w.out.size());
        if (value.size() <= 4) {
            value.resize(4, 0);
            w.out.insert(w.out.end(), value.begin(), value.end());
        } else {
            w.put(static_cast<std::uint32_t>(data_at + data.size()), 4);
            data.insert(data.end(), value.begin(), value.end());
            if (data.size() % 2) data.push_back(0);
        }
    }
    w.put(0, 4); // no next IFD
    w.out.insert(w.out.end(), data.begin(), data.end());
}

} // namespace

Bytes build_tiff(const TiffSpec& spec) {
    Writer w{spec.big_endian, {}};
    w.out = spec.big_endian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    w.put(8, 4);
    std::vector<TiffField> ifd0 = spec.ifd0;
    if (!spec.exif.empty()) ifd0.push_back({0x8769, LONG, {0}, {}});
    if (!spec.gps.empty()) ifd0.push_back({0x8825, LONG, {0}, {}});
    std::vector<std::pair<std::uint16_t, std::size_t>> pointers;
    write_ifd(w, ifd0, pointers);
    std::vector<std::pair<std::uint16_t, std::size_t>> unused;
    for (auto [tag, at] : pointers) {
        w.patch(at, static_cast<std::uint32_t>(w.out.size()));
        write_ifd(w, tag == 0x8769 ? spec.exif : spec.gps, unused);
    }
    return w.out;
}

Bytes jpeg_segment(std::uint8_t marker, std::string_view payload) {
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
    std::string payload("Exif\0\0", 6);
    payload.append(tiff.begin(), tiff.end());
    return jpeg_segment(0xE1, payload);
}

static const std::string SOS_PAYLOAD("\x01\x01\x00\x00\x3F\x00", 6);

Bytes build_jpeg(const std::vector<Bytes>& segments, std::size_t scan_size) {
    Bytes out{0xFF, 0xD8};
    for (const Bytes& segment : segments)
        out.insert(out.end(), segment.begin(), segment.end());
    Bytes sos = jpeg_segment(0xDA, SOS_PAYLOAD);
    out.insert(out.end(), sos.begin(), sos.end());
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
    auto at = std::find_end(jpeg.begin(), jpeg.end(), sos.begin(), sos.end());
    return static_cast<std::size_t>(at - jpeg.begin());
}

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace tarnik::image_bytes
