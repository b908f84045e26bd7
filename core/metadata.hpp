#pragma once
// What a photo says about its camera: the view comment this program writes into saved JPEGs and
// the camera's EXIF fields, read into one record and applied to the panorama. The writer of the
// view comment and its insertion into a JPEG live here too, next to the reader.

#include "core/hill.hpp"
#include "core/panorama.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tarnik {

inline constexpr double UNSET = std::numeric_limits<double>::quiet_NaN();

// One photo's metadata. Every number is NaN while unset; angles in degrees (east and north
// positive, direction clockwise from north), lengths in metres, focal lengths in millimetres.
struct ImageMetaData {
    double longitude = UNSET;
    double latitude = UNSET;
    double height = UNSET;    // above sea level
    double direction = UNSET; // azimuth of the image centre
    double nick = UNSET;      // pitch, view comment only
    double tilt = UNSET;      // roll, view comment only
    double k0 = UNSET;        // distortion, view comment only
    double k1 = UNSET;
    double x0 = UNSET;
    double focal_length = UNSET;      // the lens's real focal length, EXIF only
    double focal_length_35mm = UNSET; // equivalent on 35 mm film
    // When the photo was taken, EXIF only: seconds since 1970 on the camera's own clock
    // (DateTimeOriginal and SubSecTimeOriginal), and how far that clock was ahead of UTC in
    // seconds (OffsetTimeOriginal).
    double capture_time = UNSET;
    double capture_offset = UNSET;
    std::int32_t projection_type = 0; // 1 = cylindrical, anything else rectilinear
    std::optional<std::string> make;  // EXIF only
    std::optional<std::string> model; // EXIF only
    // EXIF only: how the stored pixels turn upright, 1 (as stored) to 8; 0 when unset. Browsers
    // apply it when they decode; the command line's decoder applies it itself.
    std::int32_t orientation = 0;
    bool from_comment = false; // the view comment was read
};

// A cursor over comment text; every operation consumes from the front only.
struct Scanner {
    std::string_view rest;

    // Consumes `text` if the rest starts with it byte for byte.
    bool lit(std::string_view text);
    // Skips Unicode white space, then consumes the longest prefix that reads as a decimal
    // floating-point number (inf, infinity and nan in any case included). The white space stays
    // consumed when no number follows.
    std::optional<double> f64();
    // The same for a signed decimal 32-bit integer ("+" or "-", digits, no overflow).
    std::optional<std::int32_t> i32();
    // `literal` followed by a number; consumes nothing when the literal does not match.
    std::optional<double> f64_after(std::string_view literal);
};

// Byte length of the Unicode white-space character at the front of UTF-8 `text`, 0 if none.
std::size_t unicode_space_length(std::string_view text);

// `text` without Unicode white space at both ends.
std::string_view trim_unicode(std::string_view text);

// One marker segment of a JPEG: the marker and the segment's bytes from its 0xFF on (two bytes
// for the markers without a length).
struct JpegSegment {
    std::uint8_t marker = 0;
    ByteView bytes;
    ByteView payload() const { return bytes.size() > 4 ? bytes.subspan(4) : ByteView{}; }
};

// Walks the segments of a JPEG between its start of image and its image data, calling `visit`
// for each until it returns false. Fill bytes (a repeated 0xFF) are skipped. The walk stops at
// the start of scan or end of image marker, at a byte that starts no marker, at a segment whose
// length does not fit (shorter than its length field or running past the end), or when fewer
// than two bytes remain; inputs shorter than 4 bytes are not walked. Returns the offset where it
// stopped (2 for those short inputs; the start of the segment `visit` declined).
std::size_t walk_jpeg_segments(ByteView jpeg, const std::function<bool(const JpegSegment&)>& visit);

// Payload of the first comment segment ahead of the image data of a JPEG, when it is not empty.
std::optional<ByteView> find_jpeg_comment(ByteView bytes);

// Reads a view comment into `meta`; false (and `meta` untouched) when `text` is none.
bool read_view_comment(ImageMetaData& meta, std::string_view text);

// Resets `meta`, then fills it from the view comment (JPEG only) and the EXIF block. Never
// fails: whatever cannot be read stays unset.
void load_image_from_bytes(ImageMetaData& meta, ByteView bytes);

// Writes `meta` into the panorama for a photo of `width` × `height` pixels: viewpoint,
// projection, orientation, scale and distortion, each unset value as 0. True when the photo
// supplied a complete view (a focal length, direction, pitch and roll).
bool apply_image_metadata(Panorama& panorama, const ImageMetaData& meta, std::uint32_t width,
                          std::uint32_t height);

// The view comment for the panorama's current view of a `width` × `height` photo: six decimals,
// "nan" for a value that is not a number, the projection type as an integer.
std::string view_comment(const Panorama& panorama, std::uint32_t width, std::uint32_t height);

// The JPEG `jpeg` with its comment segments ahead of the image data replaced by one segment
// holding `comment`, placed behind the last application segment (or the start of image).
// Fill bytes between those segments are dropped; everything from the start of scan on is copied
// unchanged. Errors: "not a JPEG file", "comment too long".
Result<Bytes> insert_jpeg_comment(ByteView jpeg, std::string_view comment);

// The JPEG `encoded`, a new encoding of the photo `original` drawn upright, with the original's
// metadata put back behind its own application segments: the APP1 segments (EXIF, XMP), an ICC
// profile (APP2 "ICC_PROFILE"), APP13 (IPTC) and the comments, in their order. The pixels being
// upright already, the EXIF orientation becomes 1. Segments that describe the original's own
// coding (JFIF, Adobe's colour transform, multi-picture offsets) are not carried. Errors:
// "not a JPEG file" for either input.
Result<Bytes> carry_jpeg_metadata(ByteView original, ByteView encoded);

} // namespace tarnik
