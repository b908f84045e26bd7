#pragma once
// Builders for small image files with chosen metadata: JPEG marker segments and TIFF/EXIF
// structures written byte by byte, so tests can express structures no camera writes.

#include "core/hill.hpp"

#include <cstdint>
#include <initializer_list>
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

// A TIFF structure: IFD0 with pointers to an Exif and a GPS IFD when those are not empty, each
// directory followed by its values. `image_data` lies between the header and IFD0 (at offset 8),
// as in files that write their strips first.
struct TiffSpec {
    bool big_endian = false;
    std::vector<TiffField> ifd0;
    std::vector<TiffField> exif;
    std::vector<TiffField> gps;
    Bytes image_data = {};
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

// Container pieces, written byte by byte.
Bytes be(std::uint64_t value, std::size_t width); // big-endian
Bytes le32(std::uint32_t value);
Bytes cat(std::initializer_list<Bytes> parts);
// An ISO base media box, and one with version and flags.
Bytes box(std::string_view type, const Bytes& body);
Bytes full_box(std::string_view type, std::uint8_t version, const Bytes& body);
// A PNG chunk with its CRC, and a PNG of one grey pixel with `chunks` between IHDR and IDAT.
Bytes png_chunk(std::string_view type, const Bytes& data);
Bytes build_png(const std::vector<Bytes>& chunks);
// A whole 8-bit PNG of `samples` (rows from the top, `channels` per pixel: 1 grey, 2 grey and
// alpha, 3 RGB, 4 RGBA), each row filtered with `filter` (0 to 4; -1: row y with y mod 5), the
// compressed data split over `pieces` IDAT chunks.
Bytes png_image(int width, int height, int channels, const Bytes& samples, int filter = -1,
                std::size_t pieces = 1);
// A RIFF chunk (padded to even length), and a WebP file of these chunks.
Bytes webp_chunk(std::string_view type, const Bytes& data);
Bytes riff(const Bytes& chunks);
// A lossy 8 × 8 grey WebP (VP8X announcing EXIF, the VP8 image) followed by `chunks`.
Bytes build_webp(const std::vector<Bytes>& chunks);

// One Exif item of a HEIF file: its TIFF structure and the image item it describes ("cdsc"
// reference; 0: none).
struct HeifExif {
    Bytes tiff;
    std::uint32_t describes = 0;
};

// A HEIF file: ftyp, an mdat with the items' data (unless in idat), and meta with hdlr, pitm
// (item 1 is the primary image), iinf, iloc and, when an Exif item describes an image, iref.
// Items 1 to `images` are images of one byte; the Exif items follow them in the given order.
struct Heif {
    std::string major = "heic";
    std::vector<std::string> compatible = {"mif1", "heic"};
    std::uint8_t iloc_version = 0;
    std::uint8_t infe_version = 2;
    bool in_idat = false;     // construction method 1
    std::size_t extents = 1;  // each Exif item split into this many pieces
    bool open_length = false; // the last extent has length 0: to the end of its source
    std::uint32_t tiff_offset = 6;
    std::size_t images = 1;
    std::vector<HeifExif> exif = {};
};
Bytes build_heif(const Heif& heif);

// Bytes of `text`.
Bytes bytes_of(std::string_view text);

// A file read whole; empty when it cannot be read.
Bytes read_file(const std::string& path);

} // namespace tarnik::image_bytes
