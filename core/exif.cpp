#include "core/exif.hpp"

#include "core/numbers.hpp"
#include "core/timestamps.hpp"

#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-utils.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace tarnik {

namespace {

constexpr std::array<std::uint8_t, 6> EXIF_HEADER = {'E', 'x', 'i', 'f', 0, 0};

// libexif reads nothing behind this bound (the largest JPEG APP1 payload). Larger blocks (a TIFF
// whose directories follow the image data, long maker notes in PNG, WebP or HEIF) are rebuilt
// below that bound from the fields the metadata rules read.
constexpr std::size_t LIBEXIF_MAX_BLOCK = 0xfffe;

bool starts_with(ByteView bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::uint64_t read_be(ByteView bytes, std::size_t pos, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | bytes[pos + i];
    return value;
}

std::uint32_t read_le32(ByteView bytes, std::size_t pos) {
    return static_cast<std::uint32_t>(bytes[pos]) |
           static_cast<std::uint32_t>(bytes[pos + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[pos + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[pos + 3]) << 24;
}

// Bounds-checked big-endian reads; after the first read past the end every read gives 0 and
// `ok` stays false.
struct Reader {
    ByteView data;
    std::size_t pos = 0;
    bool ok = true;

    std::uint64_t uint(std::size_t width) {
        if (!ok || data.size() - pos < width) {
            ok = false;
            return 0;
        }
        std::uint64_t value = read_be(data, pos, width);
        pos += width;
        return value;
    }
    ByteView take(std::size_t count) {
        if (!ok || data.size() - pos < count) {
            ok = false;
            return {};
        }
        ByteView part = data.subspan(pos, count);
        pos += count;
        return part;
    }
};

// PNG and WebP writers differ on whether the chunk repeats the JPEG "Exif" header.
ByteView tiff_from_chunk(ByteView payload) {
    if (starts_with(payload, std::string_view("Exif\0\0", 6))) payload = payload.subspan(6);
    return payload;
}

std::optional<ByteView> locate_in_jpeg(ByteView file) {
    std::optional<ByteView> tiff;
    walk_jpeg_segments(file, [&](const JpegSegment& segment) {
        if (segment.marker != 0xE1 ||
            !starts_with(segment.payload(), std::string_view("Exif\0\0", 6)))
            return true;
        tiff = segment.payload().subspan(6);
        return false;
    });
    return tiff;
}

std::optional<ByteView> locate_in_png(ByteView file) {
    Reader in{file, 8};
    while (in.ok && in.pos < file.size()) {
        std::uint64_t length = in.uint(4);
        ByteView type = in.take(4);
        ByteView data = in.take(length);
        in.take(4); // CRC
        if (!in.ok) break;
        if (starts_with(type, "eXIf")) return tiff_from_chunk(data);
        if (starts_with(type, "IEND")) break;
    }
    return std::nullopt;
}

std::optional<ByteView> locate_in_webp(ByteView file) {
    std::size_t end = std::min<std::uint64_t>(file.size(), 8 + std::uint64_t{read_le32(file, 4)});
    std::size_t pos = 12;
    if (end < pos) return std::nullopt;
    while (end - pos >= 8) {
        std::size_t size = read_le32(file, pos + 4);
        if (end - pos - 8 < size) break;
        if (starts_with(file.subspan(pos), "EXIF"))
            return tiff_from_chunk(file.subspan(pos + 8, size));
        pos += 8 + size + (size & 1);
        if (pos > end) break;
    }
    return std::nullopt;
}

// One ISO base media box: its four-letter type and its content behind the header.
struct Box {
    ByteView type;
    ByteView body;
};

// The next box of `in`, or nothing at the end or on a size that does not fit.
std::optional<Box> next_box(Reader& in) {
    if (in.data.size() - in.pos < 8) return std::nullopt;
    std::size_t start = in.pos;
    std::uint64_t size = in.uint(4);
    ByteView type = in.take(4);
    if (size == 1)
        size = in.uint(8);
    else if (size == 0)
        size = in.data.size() - start;
    std::size_t header = in.pos - start;
    if (!in.ok || size < header || size - header > in.data.size() - in.pos) {
        in.ok = false;
        return std::nullopt;
    }
    return Box{type, in.take(size - header)};
}

std::optional<ByteView> find_box(ByteView boxes, std::string_view type) {
    Reader in{boxes};
    while (auto box = next_box(in))
        if (starts_with(box->type, type)) return box->body;
    return std::nullopt;
}

bool is_heif_brand(ByteView brand) {
    return starts_with(brand, "mif1") || starts_with(brand, "msf1");
}

bool has_heif_brand(ByteView ftyp) {
    // Major brand, minor version, then the compatible brands.
    if (is_heif_brand(ftyp)) return true;
    for (std::size_t pos = 8; ftyp.size() >= pos + 4; pos += 4)
        if (is_heif_brand(ftyp.subspan(pos, 4))) return true;
    return false;
}

// Item IDs of the items of type "Exif" in an iinf box, in their order there.
std::vector<std::uint32_t> exif_item_ids(ByteView iinf) {
    std::vector<std::uint32_t> ids;
    Reader in{iinf};
    std::uint64_t version = in.uint(1);
    in.uint(3);
    std::uint64_t count = in.uint(version == 0 ? 2 : 4);
    if (!in.ok) return ids;
    for (std::uint64_t i = 0; i < count; ++i) {
        auto box = next_box(in);
        if (!box) break;
        if (!starts_with(box->type, "infe")) continue;
        Reader infe{box->body};
        std::uint64_t infe_version = infe.uint(1);
        infe.uint(3);
        if (infe_version < 2) continue; // no item type before version 2
        std::uint64_t id = infe.uint(infe_version == 2 ? 2 : 4);
        infe.uint(2); // protection index
        ByteView item_type = infe.take(4);
        if (infe.ok && starts_with(item_type, "Exif"))
            ids.push_back(static_cast<std::uint32_t>(id));
    }
    return ids;
}

// The primary item's ID from a pitm box.
std::optional<std::uint32_t> primary_item_id(ByteView pitm) {
    Reader in{pitm};
    std::uint64_t version = in.uint(1);
    in.uint(3);
    std::uint64_t id = in.uint(version == 0 ? 2 : 4);
    if (!in.ok) return std::nullopt;
    return static_cast<std::uint32_t>(id);
}

// Whether the iref box says that item `from` describes item `to` ("cdsc", content describes).
bool describes(ByteView iref, std::uint32_t from, std::uint32_t to) {
    Reader in{iref};
    std::uint64_t version = in.uint(1);
    in.uint(3);
    const std::size_t id_size = version == 0 ? 2 : 4;
    if (!in.ok) return false;
    while (auto box = next_box(in)) {
        if (!starts_with(box->type, "cdsc")) continue;
        Reader ref{box->body};
        std::uint64_t from_id = ref.uint(id_size);
        std::uint64_t count = ref.uint(2);
        for (std::uint64_t i = 0; i < count && ref.ok; ++i) {
            std::uint64_t to_id = ref.uint(id_size);
            if (ref.ok && from_id == from && to_id == to) return true;
        }
    }
    return false;
}

// The Exif item that describes the primary image; the first Exif item when no reference says
// which one does.
std::optional<std::uint32_t> primary_exif_item(ByteView meta_boxes, ByteView iinf) {
    std::vector<std::uint32_t> ids = exif_item_ids(iinf);
    if (ids.empty()) return std::nullopt;
    auto pitm = find_box(meta_boxes, "pitm");
    auto iref = find_box(meta_boxes, "iref");
    auto primary = pitm ? primary_item_id(*pitm) : std::nullopt;
    if (primary && iref) {
        for (std::uint32_t id : ids)
            if (describes(*iref, id, *primary)) return id;
    }
    return ids.front();
}

// The bytes of item `id` as the iloc box places them in the file or in the meta box's idat.
std::optional<Bytes> item_data(ByteView file, ByteView meta_boxes, ByteView iloc,
                               std::uint32_t id) {
    Reader in{iloc};
    std::uint64_t version = in.uint(1);
    in.uint(3);
    std::uint64_t sizes = in.uint(2);
    std::size_t offset_size = sizes >> 12 & 15, length_size = sizes >> 8 & 15;
    std::size_t base_offset_size = sizes >> 4 & 15, index_size = version >= 1 ? sizes & 15 : 0;
    auto valid_size = [](std::size_t s) { return s == 0 || s == 4 || s == 8; };
    if (!valid_size(offset_size) || !valid_size(length_size) || !valid_size(base_offset_size) ||
        !valid_size(index_size) || version > 2)
        return std::nullopt;
    std::uint64_t count = in.uint(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && in.ok; ++i) {
        std::uint64_t item = in.uint(version < 2 ? 2 : 4);
        std::uint64_t method = version >= 1 ? in.uint(2) & 15 : 0;
        in.uint(2); // data reference index
        std::uint64_t base = in.uint(base_offset_size);
        std::uint64_t extents = in.uint(2);
        ByteView source = file;
        if (method == 1) source = find_box(meta_boxes, "idat").value_or(ByteView{});
        bool usable = item == id && (method == 0 || method == 1);
        Bytes data;
        for (std::uint64_t e = 0; e < extents && in.ok; ++e) {
            in.uint(index_size);
            std::uint64_t offset = in.uint(offset_size);
            std::uint64_t length = in.uint(length_size);
            if (!usable) continue;
            if (base > source.size() || offset > source.size() - base) return std::nullopt;
            std::size_t start = base + offset;
            if (length == 0) length = source.size() - start; // the extent runs to the end
            // An item never needs more bytes than the file has; this also bounds repeated extents.
            if (length > source.size() - start || length > file.size() - data.size())
                return std::nullopt;
            data.insert(data.end(), source.begin() + start, source.begin() + start + length);
        }
        if (in.ok && usable) return data;
    }
    return std::nullopt;
}

// The TIFF structure of the primary image's Exif item; `storage` receives the item's bytes.
std::optional<ByteView> locate_in_heif(ByteView file, Bytes& storage) {
    Reader top{file};
    auto ftyp = next_box(top);
    if (!ftyp || !starts_with(ftyp->type, "ftyp") || !has_heif_brand(ftyp->body))
        return std::nullopt;
    std::optional<ByteView> meta = find_box(file, "meta");
    if (!meta || meta->size() < 4) return std::nullopt;
    ByteView meta_boxes = meta->subspan(4); // behind version and flags
    auto iinf = find_box(meta_boxes, "iinf");
    auto iloc = find_box(meta_boxes, "iloc");
    if (!iinf || !iloc) return std::nullopt;
    auto id = primary_exif_item(meta_boxes, *iinf);
    if (!id) return std::nullopt;
    auto item = item_data(file, meta_boxes, *iloc, *id);
    // The item starts with the offset of the TIFF header behind this 4-byte field.
    if (!item || item->size() < 4) return std::nullopt;
    std::uint64_t offset = read_be(*item, 0, 4);
    if (offset > item->size() - 4) return std::nullopt;
    storage = std::move(*item);
    return ByteView(storage).subspan(4 + offset);
}

// The TIFF tags the metadata rules read, per directory, in ascending order.
constexpr std::uint16_t IFD0_TAGS[] = {EXIF_TAG_MAKE, EXIF_TAG_MODEL, EXIF_TAG_ORIENTATION};
constexpr std::uint16_t EXIF_IFD_TAGS[] = {
    EXIF_TAG_DATE_TIME_ORIGINAL, EXIF_TAG_OFFSET_TIME_ORIGINAL, EXIF_TAG_FOCAL_LENGTH,
    EXIF_TAG_SUB_SEC_TIME_ORIGINAL, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM};
constexpr std::uint16_t GPS_IFD_TAGS[] = {
    EXIF_TAG_GPS_LATITUDE_REF,      EXIF_TAG_GPS_LATITUDE,     EXIF_TAG_GPS_LONGITUDE_REF,
    EXIF_TAG_GPS_LONGITUDE,         EXIF_TAG_GPS_ALTITUDE_REF, EXIF_TAG_GPS_ALTITUDE,
    EXIF_TAG_GPS_IMG_DIRECTION_REF, EXIF_TAG_GPS_IMG_DIRECTION};

// Bounds-checked reads of a TIFF structure in its own byte order; nothing past the end.
struct Tiff {
    ByteView data;
    bool big_endian = false;

    std::optional<std::uint32_t> uint(std::uint64_t pos, std::size_t width) const {
        if (pos > data.size() || data.size() - pos < width) return std::nullopt;
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            std::size_t at = big_endian ? i : width - 1 - i;
            value = value << 8 | data[pos + at];
        }
        return value;
    }
};

// One directory entry with its value's bytes, wherever they lie.
struct TiffField {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    ByteView value;
};

// Calls `visit` with the offset of each entry of the directory at `offset`, while it returns
// true. Only whole entries are visited, as libexif reads only the whole entries there are.
template <class Visit> void walk_directory(const Tiff& tiff, std::uint32_t offset, Visit visit) {
    auto count = tiff.uint(offset, 2);
    if (!count) return;
    const std::uint64_t first = std::uint64_t{offset} + 2;
    const std::uint64_t whole = (tiff.data.size() - first) / 12;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(*count, whole); ++i)
        if (!visit(first + 12 * i)) return;
}

// A directory's entries that carry one of `tags` and whose value lies inside the structure,
// the first such entry of each tag (libexif keeps the first one as well).
std::vector<TiffField> read_fields(const Tiff& tiff, std::uint32_t offset,
                                   std::span<const std::uint16_t> tags) {
    std::vector<TiffField> fields;
    walk_directory(tiff, offset, [&](std::uint64_t at) {
        TiffField field;
        field.tag = static_cast<std::uint16_t>(*tiff.uint(at, 2));
        field.type = static_cast<std::uint16_t>(*tiff.uint(at + 2, 2));
        field.count = *tiff.uint(at + 4, 4);
        auto taken = [&](const TiffField& f) { return f.tag == field.tag; };
        if (std::find(tags.begin(), tags.end(), field.tag) == tags.end() ||
            std::any_of(fields.begin(), fields.end(), taken))
            return true;
        const std::uint64_t size =
            std::uint64_t{exif_format_get_size(static_cast<ExifFormat>(field.type))} * field.count;
        const std::uint64_t value_at = size <= 4 ? at + 8 : *tiff.uint(at + 8, 4);
        if (size == 0 || value_at > tiff.data.size() || size > tiff.data.size() - value_at)
            return true;
        field.value = tiff.data.subspan(value_at, size);
        fields.push_back(field);
        return true;
    });
    return fields;
}

// The value of the first entry `tag` of a directory as an offset, as libexif reads a pointer.
std::optional<std::uint32_t> pointer_field(const Tiff& tiff, std::uint32_t offset,
                                           std::uint16_t tag) {
    std::optional<std::uint32_t> pointer;
    walk_directory(tiff, offset, [&](std::uint64_t at) {
        if (*tiff.uint(at, 2) == tag) pointer = tiff.uint(at + 8, 4);
        return !pointer;
    });
    return pointer;
}

// Writes values in the TIFF structure's byte order.
struct TiffWriter {
    bool big_endian = false;
    Bytes out;

    void put(std::uint32_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            std::size_t shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
            out.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
};

std::size_t directory_size(std::size_t entries) {
    return 2 + 12 * entries + 4;
}

std::size_t out_of_line_size(const TiffField& field) {
    return field.value.size() <= 4 ? 0 : field.value.size() + (field.value.size() & 1);
}

// One directory at the writer's end with its values behind it and no next directory. `pointers`
// are (tag, offset) entries of type LONG placed after the fields.
void write_directory(TiffWriter& w, std::span<const TiffField> fields,
                     std::span<const std::pair<std::uint16_t, std::uint32_t>> pointers) {
    const std::size_t start = w.out.size() - EXIF_HEADER.size();
    std::size_t value_at = start + directory_size(fields.size() + pointers.size());
    w.put(static_cast<std::uint32_t>(fields.size() + pointers.size()), 2);
    for (const TiffField& field : fields) {
        w.put(field.tag, 2);
        w.put(field.type, 2);
        w.put(field.count, 4);
        if (field.value.size() <= 4) {
            w.out.insert(w.out.end(), field.value.begin(), field.value.end());
            w.out.insert(w.out.end(), 4 - field.value.size(), 0);
        } else {
            w.put(static_cast<std::uint32_t>(value_at), 4);
            value_at += out_of_line_size(field);
        }
    }
    for (auto [tag, offset] : pointers) {
        w.put(tag, 2);
        w.put(EXIF_FORMAT_LONG, 2);
        w.put(1, 4);
        w.put(offset, 4);
    }
    w.put(0, 4);
    for (const TiffField& field : fields) {
        if (field.value.size() <= 4) continue;
        w.out.insert(w.out.end(), field.value.begin(), field.value.end());
        if (field.value.size() & 1) w.out.push_back(0);
    }
}

// The EXIF block for libexif: "Exif" 0 0 and a TIFF structure holding IFD0 and the Exif and GPS
// directories with only the fields the metadata rules read, their values copied and their
// offsets rebased. So a block of any size, with its directories anywhere, is read in full, and
// what libexif gets stays within the bound it reads. Pointers are followed from IFD0 only, one
// level deep, so no chain of offsets can loop. Nothing for a structure without a readable IFD0.
std::optional<Bytes> compact_exif_block(ByteView tiff_bytes) {
    const bool big_endian = starts_with(tiff_bytes, std::string_view("MM\0*", 4));
    if (!big_endian && !starts_with(tiff_bytes, std::string_view("II*\0", 4))) return std::nullopt;
    const Tiff tiff{tiff_bytes, big_endian};
    auto ifd0_offset = tiff.uint(4, 4);
    if (!ifd0_offset || !tiff.uint(*ifd0_offset, 2)) return std::nullopt;

    struct Directory {
        std::uint16_t pointer_tag; // 0 for IFD0
        std::vector<TiffField> fields;
        bool present = false;
    };
    Directory directories[] = {
        {0, read_fields(tiff, *ifd0_offset, IFD0_TAGS), true},
        {EXIF_TAG_EXIF_IFD_POINTER, {}, false},
        {EXIF_TAG_GPS_INFO_IFD_POINTER, {}, false},
    };
    const std::span<const std::uint16_t> sub_tags[] = {EXIF_IFD_TAGS, GPS_IFD_TAGS};
    for (std::size_t i = 1; i < 3; ++i) {
        auto offset = pointer_field(tiff, *ifd0_offset, directories[i].pointer_tag);
        if (!offset || !tiff.uint(*offset, 2)) continue;
        directories[i].fields = read_fields(tiff, *offset, sub_tags[i - 1]);
        directories[i].present = !directories[i].fields.empty();
    }

    // Fields whose values would not fit in the bound are left out, first come first kept; the
    // directories themselves take a few hundred bytes at most.
    std::size_t size = 8;
    for (Directory& directory : directories) {
        size += directory_size(directory.fields.size() + 2);
        std::erase_if(directory.fields, [&](const TiffField& field) {
            if (size + out_of_line_size(field) > LIBEXIF_MAX_BLOCK - EXIF_HEADER.size())
                return true;
            size += out_of_line_size(field);
            return false;
        });
    }

    auto directory_bytes = [](const Directory& directory, std::size_t pointers) {
        std::size_t bytes = directory_size(directory.fields.size() + pointers);
        for (const TiffField& field : directory.fields)
            bytes += out_of_line_size(field);
        return bytes;
    };
    std::vector<std::pair<std::uint16_t, std::uint32_t>> pointers;
    std::size_t next = 8 + directory_bytes(directories[0], (directories[1].present ? 1 : 0) +
                                                               (directories[2].present ? 1 : 0));
    for (std::size_t i = 1; i < 3; ++i) {
        if (!directories[i].present) continue;
        pointers.emplace_back(directories[i].pointer_tag, static_cast<std::uint32_t>(next));
        next += directory_bytes(directories[i], 0);
    }

    TiffWriter w{big_endian, Bytes(EXIF_HEADER.begin(), EXIF_HEADER.end())};
    w.out.insert(w.out.end(), tiff_bytes.begin(), tiff_bytes.begin() + 4);
    w.put(8, 4);
    write_directory(w, directories[0].fields, pointers);
    for (std::size_t i = 1; i < 3; ++i)
        if (directories[i].present) write_directory(w, directories[i].fields, {});
    return std::move(w.out);
}

// One component of an entry as a number: SHORT, LONG, SSHORT, SLONG and RATIONAL give one;
// every other type gives nothing.
std::optional<double> component(const ExifEntry* entry, ExifByteOrder order, unsigned long index) {
    if (!entry || !entry->data || index >= entry->components) return std::nullopt;
    std::size_t size = exif_format_get_size(entry->format);
    if (size == 0 || (index + 1) * size > entry->size) return std::nullopt;
    const unsigned char* at = entry->data + index * size;
    switch (entry->format) {
    case EXIF_FORMAT_SHORT:
        return exif_get_short(at, order);
    case EXIF_FORMAT_LONG:
        return exif_get_long(at, order);
    case EXIF_FORMAT_SSHORT:
        return exif_get_sshort(at, order);
    case EXIF_FORMAT_SLONG:
        return exif_get_slong(at, order);
    case EXIF_FORMAT_RATIONAL: {
        ExifRational r = exif_get_rational(at, order);
        return static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
    }
    default:
        return std::nullopt;
    }
}

// Signed and fractional values can be negative or 0/0, which no camera means.
bool must_be_non_negative(const ExifEntry* entry) {
    return entry->format == EXIF_FORMAT_RATIONAL || entry->format == EXIF_FORMAT_SSHORT ||
           entry->format == EXIF_FORMAT_SLONG;
}

// The first NUL-terminated string of an ASCII entry, decoded leniently and trimmed.
std::optional<std::string> first_string(const ExifEntry* entry) {
    if (!entry || entry->format != EXIF_FORMAT_ASCII || entry->components == 0 || !entry->data)
        return std::nullopt;
    std::string_view raw(reinterpret_cast<const char*>(entry->data),
                         std::min<std::size_t>(entry->size, entry->components));
    raw = raw.substr(0, raw.find('\0'));
    return std::string(trim_unicode(utf8_lossy(raw)));
}

// libexif defines the GPS tags as plain numbers (they overlap the interoperability tags).
constexpr auto GPS_LATITUDE_REF = static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF);
constexpr auto GPS_LATITUDE = static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE);
constexpr auto GPS_LONGITUDE_REF = static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF);
constexpr auto GPS_LONGITUDE = static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE);
constexpr auto GPS_ALTITUDE_REF = static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE_REF);
constexpr auto GPS_ALTITUDE = static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE);
constexpr auto GPS_IMG_DIRECTION_REF = static_cast<ExifTag>(EXIF_TAG_GPS_IMG_DIRECTION_REF);
constexpr auto GPS_IMG_DIRECTION = static_cast<ExifTag>(EXIF_TAG_GPS_IMG_DIRECTION);

} // namespace

std::optional<Bytes> locate_exif(ByteView file) {
    std::optional<ByteView> tiff;
    Bytes heif_item;
    if (starts_with(file, std::string_view("II*\0", 4)) ||
        starts_with(file, std::string_view("MM\0*", 4)))
        tiff = file;
    else if (starts_with(file, "\xFF\xD8"))
        tiff = locate_in_jpeg(file);
    else if (starts_with(file, "\x89PNG\r\n\x1A\n"))
        tiff = locate_in_png(file);
    else if (file.size() >= 12 && starts_with(file, "RIFF") && starts_with(file.subspan(8), "WEBP"))
        tiff = locate_in_webp(file);
    else
        tiff = locate_in_heif(file, heif_item);
    if (!tiff) return std::nullopt;
    return compact_exif_block(*tiff);
}

std::string field_string(const ExifEntry* entry, ExifByteOrder order) {
    if (!entry) return {};
    if (entry->format == EXIF_FORMAT_ASCII) return first_string(entry).value_or("");
    std::string text;
    for (unsigned long i = 0; i < entry->components; ++i) {
        std::string part;
        if (entry->format == EXIF_FORMAT_RATIONAL) {
            std::size_t size = exif_format_get_size(entry->format);
            if ((i + 1) * size > entry->size) break;
            ExifRational r = exif_get_rational(entry->data + i * size, order);
            part = std::to_string(r.numerator) + "/" + std::to_string(r.denominator);
        } else if (auto value = component(entry, order, i)) {
            part = std::to_string(static_cast<std::int64_t>(*value));
        } else {
            break;
        }
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

std::optional<double> field_tofloat(const ExifEntry* entry, ExifByteOrder order) {
    return component(entry, order, 0);
}

bool exif_set_value(double& target, const ExifEntry* entry, ExifByteOrder order) {
    auto value = component(entry, order, 0);
    if (!value || (must_be_non_negative(entry) && !(*value >= 0))) return false;
    target = *value;
    return true;
}

bool exif_set_coordinate(double& target, const ExifEntry* entry, ExifByteOrder order) {
    // Degrees, minutes and seconds; a SHORT or LONG with one component is whole degrees, which
    // the sum below gives as well.
    constexpr double DIVISORS[] = {1, 60, 3600};
    double sum = 0;
    bool contributed = false;
    for (unsigned long i = 0; i < 3; ++i) {
        auto value = component(entry, order, i);
        if (!value) break;
        if (must_be_non_negative(entry) && !(*value >= 0)) continue;
        sum += *value / DIVISORS[i];
        contributed = true;
    }
    if (!contributed) return false;
    target = sum;
    return true;
}

bool exif_ref_is(ExifContent* gps, ExifTag tag, char letter) {
    auto text = first_string(gps ? exif_content_get_entry(gps, tag) : nullptr);
    return text && text->size() == 1 && (*text)[0] == letter;
}

void load_image_exif_bytes(ImageMetaData& meta, ByteView file) {
    auto block = locate_exif(file);
    if (!block) return;
    std::unique_ptr<ExifData, decltype(&exif_data_unref)> data(exif_data_new(), exif_data_unref);
    if (!data) return;
    // Read what the file says: no tags added or dropped, no values "corrected".
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_load_data(data.get(), block->data(), static_cast<unsigned int>(block->size()));
    ExifByteOrder order = exif_data_get_byte_order(data.get());
    ExifContent* ifd0 = data->ifd[EXIF_IFD_0];
    ExifContent* exif = data->ifd[EXIF_IFD_EXIF];
    ExifContent* gps = data->ifd[EXIF_IFD_GPS];
    auto entry = [](ExifContent* content, ExifTag tag) {
        return content ? exif_content_get_entry(content, tag) : nullptr;
    };

    auto set_text = [&](std::optional<std::string>& target, ExifTag tag) {
        if (target) return;
        std::string text = field_string(entry(ifd0, tag), order);
        if (!text.empty()) target = text;
    };
    set_text(meta.make, EXIF_TAG_MAKE);
    set_text(meta.model, EXIF_TAG_MODEL);
    if (meta.orientation == 0) {
        auto value = field_tofloat(entry(ifd0, EXIF_TAG_ORIENTATION), order);
        if (value && *value >= 1 && *value <= 8) meta.orientation = static_cast<int>(*value);
    }
    if (std::isnan(meta.focal_length))
        exif_set_value(meta.focal_length, entry(exif, EXIF_TAG_FOCAL_LENGTH), order);
    if (std::isnan(meta.focal_length_35mm))
        exif_set_value(meta.focal_length_35mm, entry(exif, EXIF_TAG_FOCAL_LENGTH_IN_35MM_FILM),
                       order);
    if (std::isnan(meta.capture_time)) {
        auto taken = first_string(entry(exif, EXIF_TAG_DATE_TIME_ORIGINAL));
        auto sub_seconds = first_string(entry(exif, EXIF_TAG_SUB_SEC_TIME_ORIGINAL));
        if (taken) {
            if (auto time = parse_exif_date_time(*taken, sub_seconds.value_or("")))
                meta.capture_time = *time;
        }
    }
    if (std::isnan(meta.capture_offset)) {
        if (auto text = first_string(entry(exif, EXIF_TAG_OFFSET_TIME_ORIGINAL))) {
            if (auto offset = parse_utc_offset(*text)) meta.capture_offset = *offset;
        }
    }
    auto set_coordinate = [&](double& target, ExifTag tag, ExifTag ref, char negative) {
        if (std::isnan(target) && exif_set_coordinate(target, entry(gps, tag), order) &&
            exif_ref_is(gps, ref, negative))
            target = -target;
    };
    set_coordinate(meta.longitude, GPS_LONGITUDE, GPS_LONGITUDE_REF, 'W');
    set_coordinate(meta.latitude, GPS_LATITUDE, GPS_LATITUDE_REF, 'S');
    if (std::isnan(meta.height) && exif_set_value(meta.height, entry(gps, GPS_ALTITUDE), order)) {
        // Reference 1 means below sea level.
        const ExifEntry* ref = entry(gps, GPS_ALTITUDE_REF);
        if (ref && ref->format == EXIF_FORMAT_BYTE && ref->components >= 1 && ref->size >= 1 &&
            ref->data && ref->data[0] == 1)
            meta.height = -meta.height;
    }
    if (std::isnan(meta.direction)) {
        auto value = field_tofloat(entry(gps, GPS_IMG_DIRECTION), order);
        // Magnetic north: the fixed declination this program assumes.
        if (value)
            meta.direction = exif_ref_is(gps, GPS_IMG_DIRECTION_REF, 'M') ? *value + 2.4 : *value;
    }
}

} // namespace tarnik
