/*
 * Reads and writes the view record this program keeps in a JPEG comment, and moves JPEG metadata
 * segments between files. walk_jpeg_segments steps through the marker segments before the scan and
 * passes each one to a callback; find_jpeg_comment, insert_jpeg_comment and carry_jpeg_metadata
 * use it to find, replace or copy segments. Scanner parses the comment text one label at a time,
 * and read_view_comment fills ImageMetaData from it before load_image_exif_bytes sees the same
 * bytes. apply_image_metadata turns that record into a Panorama's viewpoint and ViewParams,
 * treating values that are not finite as unset. view_comment writes the record back in the same
 * label order that read_view_comment expects.
 */
#include "core/metadata.hpp"

#include "core/exif.hpp"
#include "core/numbers.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tarnik {

// Gives the byte length of the white-space character at the start of text, or 0. Bytes past the
// end read as 0 through the byte helper, so a truncated sequence never matches and nothing is read
// out of bounds.
std::size_t unicode_space_length(std::string_view text) {
    if (text.empty()) return 0;
    auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
    };
    unsigned char c = byte(0);
    // This covers the ASCII space plus tab, LF, VT, FF and CR.
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (c == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2; // U+0085, U+00A0
    if (c == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;   // U+1680
    if (c == 0xE2 && byte(1) == 0x80) {
        unsigned char d = byte(2);
        // U+2000..U+200A, U+2028, U+2029, U+202F
        if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
    }
    if (c == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3; // U+205F
    if (c == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3; // U+3000
    return 0;
}

std::string_view trim_unicode(std::string_view text) {
    while (std::size_t n = unicode_space_length(text))
        text.remove_prefix(n);
    // UTF-8 synchronises itself, so a white-space sequence at the end is a whole character.
    for (bool trimmed = true; trimmed;) {
        trimmed = false;
        for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
            if (unicode_space_length(text.substr(text.size() - n)) == n) {
                text.remove_suffix(n);
                trimmed = true;
                break;
            }
        }
    }
    return text;
}

// Text is consumed only on an exact match, and no white space is skipped first. A mismatch leaves
// rest untouched, so the caller can try another literal.
bool Scanner::lit(std::string_view text) {
    if (rest.substr(0, text.size()) != text) return false;
    rest.remove_prefix(text.size());
    return true;
}

static void skip_unicode_space(std::string_view& text) {
    while (std::size_t n = unicode_space_length(text))
        text.remove_prefix(n);
}

std::optional<double> Scanner::f64() {
    skip_unicode_space(rest);
    std::size_t consumed = 0;
    auto value = parse_f64_prefix(rest, consumed);
    if (!value) return std::nullopt;
    // The number grammar has the bare word nan only; the "nan(chars)" form fast_float also takes
    // leaves its parenthesis unconsumed.
    if (std::isnan(*value)) consumed = rest.find_first_of("nN") + 3;
    rest.remove_prefix(consumed);
    return value;
}

std::optional<std::int32_t> Scanner::i32() {
    skip_unicode_space(rest);
    std::size_t i = 0;
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        negative = rest[0] == '-';
        i = 1;
    }
    // The longest prefix that fits: digits are taken while the value stays in range.
    std::int64_t magnitude = 0;
    // A negative number may reach 2^31 and a positive one 2^31−1. For example, "-2147483648" reads
    // whole, while "2147483648" stops after 214748364 and leaves the final 8 in rest.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::size_t digits_start = i;
    for (; i < rest.size() && rest[i] >= '0' && rest[i] <= '9'; ++i) {
        std::int64_t next = magnitude * 10 + (rest[i] - '0');
        if (next > limit) break;
        magnitude = next;
    }
    // A lone sign is no number. The sign then stays in rest, though leading white space has
    // already been consumed.
    if (i == digits_start) return std::nullopt;
    rest.remove_prefix(i);
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<double> Scanner::f64_after(std::string_view literal) {
    if (!lit(literal)) return std::nullopt;
    return f64();
}

// Walking starts after the 2-byte SOI. It returns the offset where it stopped: at EOI or SOS, at a
// byte that is not a marker, at a length that is truncated or malformed, or where visit returned
// false. Callers copy the file from that offset on.
std::size_t walk_jpeg_segments(ByteView jpeg,
                               const std::function<bool(const JpegSegment&)>& visit) {
    std::size_t pos = 2;
    // Fewer than 4 bytes end the walk at offset 2 without visiting anything.
    if (jpeg.size() < 4) return pos;
    while (jpeg.size() - pos >= 2) {
        if (jpeg[pos] != 0xFF) return pos;
        std::uint8_t marker = jpeg[pos + 1];
        // Fill bytes are skipped one at a time, so a run of FF bytes before a marker is allowed.
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        // EOI and SOS end the walk at their own marker, so the entropy-coded data after SOS is
        // never read as segments.
        if (marker == 0xD9 || marker == 0xDA) return pos;
        std::size_t size = 2;
        // TEM (0x01), RST0 to RST7 and SOI carry no length field, so each is visited as a 2-byte
        // segment.
        if (marker != 0x01 && (marker < 0xD0 || marker > 0xD8)) {
            if (jpeg.size() - pos < 4) return pos;
            // The length is big-endian and counts its own two bytes but not the marker; for
            // example, a length of 16 makes an 18-byte segment.
            std::size_t length = std::size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3];
            // A length below 2 cannot count its own field: the structure ends here.
            if (length < 2 || jpeg.size() - pos - 2 < length) return pos;
            size = 2 + length;
        }
        if (!visit(JpegSegment{marker, jpeg.subspan(pos, size)})) return pos;
        pos += size;
    }
    return pos;
}

static bool is_jpeg(ByteView bytes) {
    return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

std::optional<ByteView> find_jpeg_comment(ByteView bytes) {
    std::optional<ByteView> comment;
    if (!is_jpeg(bytes)) return comment;
    // Visit returns false at the first COM segment (0xFE), so no later comment is ever looked at.
    walk_jpeg_segments(bytes, [&](const JpegSegment& segment) {
        if (segment.marker != 0xFE) return true;
        // Only the first comment counts, even when it is empty.
        if (!segment.payload().empty()) comment = segment.payload();
        return false;
    });
    return comment;
}

// Labels must appear in exactly this order and spelling, because Scanner::lit skips no white
// space. Only the numbers may have leading Unicode white space.
bool read_view_comment(ImageMetaData& meta, std::string_view text) {
    static constexpr std::array<std::string_view, 7> LABELS = {
        "tarnik: longitude ",  ", latitude ", ", height ", ", direction ", ", nick ", ", tilt ",
        ", focal_length_35mm "};
    Scanner scanner{text};
    std::array<double, 7> values{};
    for (std::size_t i = 0; i < LABELS.size(); ++i) {
        auto value = scanner.f64_after(LABELS[i]);
        // meta is written only after every required value has been read, so a comment that fails
        // to parse leaves meta as it was.
        if (!value) return false;
        values[i] = *value;
    }
    if (!scanner.lit(", projection type ")) return false;
    auto type = scanner.i32();
    if (!type) return false;

    meta.longitude = values[0];
    meta.latitude = values[1];
    meta.height = values[2];
    meta.direction = values[3];
    meta.nick = values[4];
    meta.tilt = values[5];
    meta.focal_length_35mm = values[6];
    meta.projection_type = *type;
    meta.from_comment = true;
    // Distortion counts only as the pair k0, k1; a missing x0 means a centred lens.
    if (auto k0 = scanner.f64_after(", k0 ")) {
        if (auto k1 = scanner.f64_after(", k1 ")) {
            meta.k0 = *k0;
            meta.k1 = *k1;
            meta.x0 = scanner.f64_after(", x0 ").value_or(0);
        }
    }
    return true;
}

void load_image_from_bytes(ImageMetaData& meta, ByteView bytes) {
    // Resetting first means that fields found in neither the comment nor EXIF keep the
    // ImageMetaData defaults, not values from an earlier image.
    meta = ImageMetaData{};
    if (auto comment = find_jpeg_comment(bytes)) {
        std::string_view raw(reinterpret_cast<const char*>(comment->data()), comment->size());
        // The comment text is passed through utf8_lossy before parsing. A comment that is not a
        // view record is ignored, since the result of read_view_comment is not checked.
        read_view_comment(meta, utf8_lossy(raw));
    }
    // EXIF is read in every case, after the comment.
    load_image_exif_bytes(meta, bytes);
}

// Infinite values (only a hand-edited comment or a zero EXIF denominator gives them) would make
// every projected position meaningless, so they count as unset like NaN; so does a focal length
// whose scale overflows.
static bool is_set(double value) {
    return std::isfinite(value);
}
static double or_zero(double value) {
    return is_set(value) ? value : 0;
}

// Unset position and angle fields become 0. The result is true only when the focal length is set,
// non-zero and gives a finite scale, and all three angles are set.
bool apply_image_metadata(Panorama& panorama, const ImageMetaData& meta, std::uint32_t width,
                          std::uint32_t height) {
    panorama.view_lon = or_zero(meta.longitude) * RAD_PER_DEG;
    panorama.view_lat = or_zero(meta.latitude) * RAD_PER_DEG;
    panorama.view_height = or_zero(meta.height);

    ViewParams& params = panorama.params;
    params.c_view = or_zero(meta.direction) * RAD_PER_DEG;
    params.c_pitch = or_zero(meta.nick) * RAD_PER_DEG;
    params.c_roll = or_zero(meta.tilt) * RAD_PER_DEG;

    double longest = std::max(width, height);
    double scale = scale_from_focal(meta.focal_length_35mm, longest,
                                    meta.from_comment ? COMMENT_FILM_SIDE : FILM_SIDE);
    bool complete = false;
    // A zero or unset focal length, or a scale that is not finite, falls back to the scale of a 35
    // mm lens and makes the result incomplete.
    if (is_set(meta.focal_length_35mm) && meta.focal_length_35mm != 0 && is_set(scale)) {
        params.scale = scale;
        complete = is_set(meta.direction) && is_set(meta.nick) && is_set(meta.tilt);
    } else {
        params.scale = scale_from_focal(35, longest);
    }

    // A camera's stored distortion profile is looked up by the caller, which holds the profiles;
    // there is no profile file here, so this step always finds nothing and the record's own
    // values stand.
    params.k0 = or_zero(meta.k0);
    params.k1 = or_zero(meta.k1);
    params.x0 = or_zero(meta.x0);

    // Installing the projection recomputes everything from the new viewpoint and view once,
    // which leaves the model as recomputing after each field would, at a quarter of the cost.
    set_projection(panorama, meta.projection_type == 1 ? ProjectionType::Cylindrical
                                                       : ProjectionType::Rectilinear);
    return complete;
}

static std::string comment_number(double value) {
    // NaN is written as the bare word nan, which Scanner::f64 consumes as exactly three
    // characters; any other value is written with six decimals.
    return std::isnan(value) ? "nan" : fixed(value, 6);
}

std::string view_comment(const Panorama& panorama, std::uint32_t width, std::uint32_t height) {
    const ViewParams& p = panorama.params;
    // Clamping to at least 1 keeps the longest side non-zero for focal_from_scale when both width
    // and height are 0.
    double longest = std::max({width, height, std::uint32_t{1}});
    int type = panorama.projection_type == ProjectionType::Cylindrical ? 1 : 0;
    // Labels and their order match read_view_comment, so a written record reads back. Angles go
    // from radians to degrees, type 1 means cylindrical as in apply_image_metadata, and k0, k1 and
    // x0 are always written.
    return "tarnik: longitude " + comment_number(panorama.view_lon / RAD_PER_DEG) + ", latitude " +
           comment_number(panorama.view_lat / RAD_PER_DEG) + ", height " +
           comment_number(panorama.view_height) + ", direction " +
           comment_number(p.c_view / RAD_PER_DEG) + ", nick " +
           comment_number(p.c_pitch / RAD_PER_DEG) + ", tilt " +
           comment_number(p.c_roll / RAD_PER_DEG) + ", focal_length_35mm " +
           comment_number(focal_from_scale(p.scale, longest, COMMENT_FILM_SIDE)) +
           ", projection type " + std::to_string(type) + ", k0 " + comment_number(p.k0) + ", k1 " +
           comment_number(p.k1) + ", x0 " + comment_number(p.x0);
}

Result<Bytes> insert_jpeg_comment(ByteView jpeg, std::string_view comment) {
    if (!is_jpeg(jpeg)) return Error{"not a JPEG file"};
    // A segment length is 16 bits and counts its own two bytes, so at most 65535 − 2 = 65533 bytes
    // of text fit.
    if (comment.size() > 65533) return Error{"comment too long"};
    Bytes out{0xFF, 0xD8};
    out.reserve(jpeg.size() + comment.size() + 4);
    // The new comment goes right after the last APPn segment (0xE0 to 0xEF) that is walked over,
    // or right after SOI when there is none.
    std::size_t insert_at = out.size();
    std::size_t stop = walk_jpeg_segments(jpeg, [&](const JpegSegment& segment) {
        if (segment.marker == 0xFE) return true; // older comments are replaced
        out.insert(out.end(), segment.bytes.begin(), segment.bytes.end());
        if (segment.marker >= 0xE0 && segment.marker <= 0xEF) insert_at = out.size();
        return true;
    });
    // The length is written big-endian and includes its own two bytes; for example, a 100-byte
    // comment gets 00 66.
    std::size_t length = comment.size() + 2;
    Bytes segment{0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8),
                  static_cast<std::uint8_t>(length)};
    segment.insert(segment.end(), comment.begin(), comment.end());
    // insert_at is an offset into out, not an iterator, so it stays valid while out grows during
    // the walk.
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(insert_at), segment.begin(),
               segment.end());
    // Everything from where the walk stopped on, such as SOS and the scan data, is copied
    // unchanged.
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(stop), jpeg.end());
    return out;
}

namespace {

// Compares bytes with the characters of prefix, which may hold NUL bytes when it is built with an
// explicit length.
bool starts_with(ByteView bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Sets a SHORT Orientation field of IFD0 to 1 inside an APP1 segment's bytes, if there is one.
void set_upright(std::span<std::uint8_t> segment) {
    // The TIFF header starts 10 bytes into the segment: 2 bytes of marker, 2 of length and the
    // 6-byte Exif identifier.
    constexpr std::size_t TIFF = 4 + 6; // marker, length, "Exif" 0 0
    // The 8-byte TIFF header must fit: byte order, magic number and the IFD0 offset.
    if (segment.size() < TIFF + 8) return;
    const std::uint8_t* tiff = segment.data() + TIFF;
    const std::size_t size = segment.size() - TIFF;
    const bool big = tiff[0] == 'M' && tiff[1] == 'M';
    if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return;
    // Reads a 2- or 4-byte unsigned value in the file's byte order, with MM meaning big-endian and
    // II little-endian. For example, bytes 01 12 read as 0x0112 under MM.
    auto read = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint32_t byte = tiff[at + static_cast<std::size_t>(big ? i : bytes - 1 - i)];
            value = value << 8 | byte;
        }
        return value;
    };
    const std::size_t ifd = read(4, 4);
    // The IFD offset is relative to the TIFF header, and its 2-byte entry count must lie inside
    // the segment.
    if (ifd > size || size - ifd < 2) return;
    const std::size_t count = read(ifd, 2);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t entry = ifd + 2 + 12 * k;
        // An entry that would run past the segment stops the scan rather than reading out of
        // bounds.
        if (entry > size || size - entry < 12) return;
        // Only tag 0x0112 with type 3 (SHORT) and count 1 is changed. Its value sits in the first
        // two of the entry's four value bytes, at entry offset 8.
        if (read(entry, 2) != 0x0112 || read(entry + 2, 2) != 3 || read(entry + 4, 4) != 1)
            continue;
        std::uint8_t* value = segment.data() + TIFF + entry + 8;
        // Writes 1 as a 16-bit value in the file's byte order: 00 01 under MM, 01 00 under II.
        value[big ? 0 : 1] = 0;
        value[big ? 1 : 0] = 1;
    }
}

} // namespace

Result<Bytes> carry_jpeg_metadata(ByteView original, ByteView encoded) {
    if (!is_jpeg(original) || !is_jpeg(encoded)) return Error{"not a JPEG file"};
    Bytes carried;
    walk_jpeg_segments(original, [&](const JpegSegment& segment) {
        // APP1, APP13, COM and ICC-profile APP2 segments of original are kept; every other segment
        // is left behind.
        const bool keep = segment.marker == 0xE1 || segment.marker == 0xED ||
                          segment.marker == 0xFE ||
                          (segment.marker == 0xE2 &&
                           starts_with(segment.payload(), std::string_view("ICC_PROFILE\0", 12)));
        if (!keep) return true;
        const std::size_t at = carried.size();
        carried.insert(carried.end(), segment.bytes.begin(), segment.bytes.end());
        // Only APP1 segments with the Exif identifier get their orientation set to 1. The edit is
        // made in the copy, so original is not modified.
        if (segment.marker == 0xE1 &&
            starts_with(segment.payload(), std::string_view("Exif\0\0", 6)))
            set_upright(std::span(carried).subspan(at));
        return true;
    });
    std::size_t insert_at = 2;
    // insert_at ends after the unbroken run of APPn segments that follows SOI. The walk stops at
    // the first other segment, so a later APPn does not move it.
    walk_jpeg_segments(encoded, [&](const JpegSegment& segment) {
        if (segment.marker < 0xE0 || segment.marker > 0xEF) return false;
        // The offset can be taken from pointers because segment.bytes is a subspan of encoded.
        insert_at =
            static_cast<std::size_t>(segment.bytes.data() + segment.bytes.size() - encoded.data());
        return true;
    });
    Bytes out(encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(insert_at));
    out.insert(out.end(), carried.begin(), carried.end());
    out.insert(out.end(), encoded.begin() + static_cast<std::ptrdiff_t>(insert_at), encoded.end());
    return out;
}

} // namespace tarnik
