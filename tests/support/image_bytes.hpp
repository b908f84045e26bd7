#pragma once
// Builders for small image files with chosen metadata: JPEG marker segments and TIFF/EXIF
// structures written byte by byte, so tests can express structures no camera writes.

#include "core/hill.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik::image_bytes {

// TIFF field types.
enum TiffType : std::uint16_t {
    BYTE = 1,
    ASCII = 2,
    SHORT = 3,
    LONG = 4,
    RATIONAL = 5,
    SBYTE = 6,
    UNDEFINED = 7,
    SSHORT = 8,
    SLONG = 9,
    SRATIONAL = 10,
    FLOAT = 11,
    DOUBLE = 12
};

// One field. `words` are the component values (two per RATIONAL/SRATIONAL component:
// numerator, denominator), stored in the width of `type`; ASCII fields use `text` as is
// (include the terminating NUL yourself).
struct TiffField {
    std::uint16_t tag = 0;
    std::uint16_t type = SHORT;
    std::vector<std::uint32_t> words;
    std::string text;
};

// A TIFF structure: IFD0 with pointers to an Exif and a GPS IFD when those are not empty.
struct TiffSpec {
    bool big_endian = false;
    std::vector<TiffField> ifd0;
    std::vector<TiffField> exif;
    std::vector<TiffField> gps;
};

Bytes build_tiff(const TiffSpec& spec);

// A marker segment: 0xFF, the marker, the big-endian length and the payload.
Bytes jpeg_segment(std::uint8_t marker, std::string_view payload);

// The APP1 segment carrying `tiff` behind the "Exif" header.
Bytes exif_app1(const Bytes& tiff);

// Start of image, the given segments in order, then a start of scan segment, `scan_size` bytes
// of entropy-coded data (with a stuffed 0xFF 0x00 and a restart marker in it) and the end of
// image.
Bytes build_jpeg(const std::vector<Bytes>& segments, std::size_t scan_size = 64);

// Offset of the start of scan marker in a JPEG built above (its first 0xFF 0xDA).
std::size_t start_of_scan(const Bytes& jpeg);

// Bytes of `text`.
Bytes bytes_of(std::string_view text);

// A file read whole; empty when it cannot be read.
Bytes read_file(const std::string& path);

} // namespace tarnik::image_bytes
