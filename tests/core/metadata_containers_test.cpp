// The EXIF block inside PNG, WebP and HEIF structures built byte by byte: the layouts exiftool
// does not write (HEIF item data in idat or in several extents, 32-bit item IDs, a chunk that
// repeats the "Exif" header, a block behind the image data) and broken ones.

#include "core/exif.hpp"
#include "core/metadata.hpp"
#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

using namespace tarnik;
using namespace tarnik::image_bytes;
using namespace std::string_literals;

namespace {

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
    return cat({be(body.size() + 8, 4), bytes_of(type), body});
}

Bytes full_box(std::string_view type, std::uint8_t version, const Bytes& body) {
    return box(type, cat({Bytes{version, 0, 0, 0}, body}));
}

const Bytes TIFF = build_tiff({true, {{0x10F, ASCII, {}, "HEIF\0"s}}, {}, {}});

struct Heif {
    std::string major = "heic";
    std::vector<std::string> compatible = {"mif1", "heic"};
    std::uint8_t iloc_version = 0;
    std::uint8_t infe_version = 2;
    bool in_idat = false;     // construction method 1
    std::size_t extents = 1;  // the item split into this many pieces
    bool open_length = false; // the last extent has length 0: to the end of its source
    std::uint32_t tiff_offset = 6;
};

// ftyp, then (for file offsets) an mdat with the Exif item, then meta. The item is the 4-byte
// TIFF header offset, "Exif" 0 0 and the TIFF structure.
Bytes build_heif(const Heif& h) {
    Bytes item = cat({be(h.tiff_offset, 4), bytes_of("Exif\0\0"s), TIFF});
    Bytes ftyp_body = cat({bytes_of(h.major), be(0, 4)});
    for (const std::string& brand : h.compatible)
        ftyp_body = cat({ftyp_body, bytes_of(brand)});
    Bytes ftyp = box("ftyp", ftyp_body);
    Bytes mdat = h.in_idat ? Bytes{} : box("mdat", item);
    std::size_t source_start = h.in_idat ? 0 : ftyp.size() + 8;

    bool wide_ids = h.iloc_version == 2;
    auto id = [&](std::uint32_t value) { return be(value, wide_ids ? 4 : 2); };
    Bytes entries;
    // Item 1, the image, comes first and has its own extent.
    entries = cat({entries, id(1), h.iloc_version ? be(0, 2) : Bytes{}, be(0, 2), be(0, 4),
                   be(1, 2), be(0, 4), be(1, 4)});
    Bytes extents;
    std::size_t piece = item.size() / h.extents;
    for (std::size_t e = 0; e < h.extents; ++e) {
        std::size_t offset = e * piece;
        std::size_t length = e + 1 == h.extents ? item.size() - offset : piece;
        if (e + 1 == h.extents && h.open_length) length = 0;
        extents = cat({extents, be(offset, 4), be(length, 4)});
    }
    // Base offset 4 bytes wide, extents' offsets and lengths 4 bytes wide.
    entries = cat({entries, id(2), h.iloc_version ? be(h.in_idat ? 1 : 0, 2) : Bytes{}, be(0, 2),
                   be(source_start, 4), be(h.extents, 2), extents});
    Bytes iloc = full_box("iloc", h.iloc_version,
                          cat({Bytes{0x44, 0x40}, be(2, wide_ids ? 4 : 2), entries}));
    auto infe = [&](std::uint32_t item_id, std::string_view type) {
        return full_box(
            "infe", h.infe_version,
            cat({be(item_id, h.infe_version == 2 ? 2 : 4), be(0, 2), bytes_of(type), Bytes{0}}));
    };
    Bytes iinf = full_box("iinf", 0, cat({be(2, 2), infe(1, "hvc1"), infe(2, "Exif")}));
    Bytes meta_body = cat({full_box("hdlr", 0, cat({be(0, 4), bytes_of("pict"), Bytes(13, 0)})),
                           full_box("pitm", 0, be(1, 2)), iinf, iloc});
    if (h.in_idat) meta_body = cat({meta_body, box("idat", item)});
    return cat({ftyp, mdat, full_box("meta", 0, meta_body)});
}

std::optional<std::string> make_of(const Bytes& file) {
    ImageMetaData meta;
    load_image_from_bytes(meta, file);
    return meta.make;
}

TEST(MetadataContainers, HeifItemLayouts) {
    struct Case {
        const char* name;
        Heif heif;
        bool found;
    };
    const std::vector<Case> cases = {
        {"file offsets, iloc version 0", {}, true},
        {"idat, iloc version 1", {.iloc_version = 1, .in_idat = true}, true},
        {"three extents in idat", {.iloc_version = 1, .in_idat = true, .extents = 3}, true},
        {"three extents in the file", {.iloc_version = 1, .extents = 3}, true},
        {"open last extent", {.extents = 2, .open_length = true}, true},
        {"32-bit IDs, iloc version 2, infe version 3",
         {.iloc_version = 2, .infe_version = 3},
         true},
        {"brand only as major brand", {.major = "mif1", .compatible = {}}, true},
        {"image sequence brand", {.major = "msf1", .compatible = {"iso8"}}, true},
        {"no image brand", {.major = "isom", .compatible = {"mp41"}}, false},
        {"infe version 1 has no item type", {.infe_version = 1}, false},
        {"TIFF offset past the item", {.tiff_offset = 4000}, false},
        {"TIFF offset missing the TIFF header", {.tiff_offset = 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = build_heif(c.heif);
        EXPECT_EQ(make_of(file), c.found ? std::optional<std::string>("HEIF") : std::nullopt);
        // A file cut short anywhere gives no block that the whole file does not give.
        for (std::size_t size = 0; size < file.size(); ++size) {
            if (locate_exif(ByteView(file).first(size))) {
                EXPECT_TRUE(c.found) << "cut at " << size;
            }
        }
    }
}

Bytes png_chunk(std::string_view type, const Bytes& data) {
    return cat({be(data.size(), 4), bytes_of(type), data, be(0, 4)}); // readers here skip the CRC
}

Bytes webp_chunk(std::string_view type, const Bytes& data) {
    Bytes chunk = cat({bytes_of(type), le32(static_cast<std::uint32_t>(data.size())), data});
    if (data.size() % 2) chunk.push_back(0);
    return chunk;
}

Bytes riff(const Bytes& chunks) {
    return cat({bytes_of("RIFF"), le32(static_cast<std::uint32_t>(chunks.size() + 4)),
                bytes_of("WEBP"), chunks});
}

TEST(MetadataContainers, PngAndWebpChunks) {
    const Bytes signature = bytes_of("\x89PNG\r\n\x1A\n");
    const Bytes ihdr = png_chunk("IHDR", Bytes(13, 1));
    const Bytes idat = png_chunk("IDAT", Bytes(100, 7));
    const Bytes with_header = cat({bytes_of("Exif\0\0"s), TIFF});
    struct Case {
        const char* name;
        Bytes file;
        bool found;
    };
    const std::vector<Case> cases = {
        {"PNG before the image data", cat({signature, ihdr, png_chunk("eXIf", TIFF), idat}), true},
        {"PNG behind the image data", cat({signature, ihdr, idat, png_chunk("eXIf", TIFF)}), true},
        {"PNG chunk with Exif header", cat({signature, ihdr, png_chunk("eXIf", with_header)}),
         true},
        {"PNG block behind IEND",
         cat({signature, ihdr, png_chunk("IEND", {}), png_chunk("eXIf", TIFF)}), false},
        {"PNG chunk longer than the file", cat({signature, be(1000, 4), bytes_of("eXIf"), TIFF}),
         false},
        {"WebP", riff(cat({webp_chunk("VP8X", Bytes(10, 0)), webp_chunk("EXIF", TIFF)})), true},
        {"WebP odd chunk padded",
         riff(cat({webp_chunk("ICCP", Bytes(3, 0)), webp_chunk("EXIF", TIFF)})), true},
        {"WebP chunk with Exif header", riff(webp_chunk("EXIF", with_header)), true},
        {"WebP chunk past the RIFF size",
         [&] {
             Bytes file = riff(cat({webp_chunk("VP8X", Bytes(10, 0)), webp_chunk("EXIF", TIFF)}));
             Bytes size = le32(20);
             std::copy(size.begin(), size.end(), file.begin() + 4);
             return file;
         }(),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(make_of(c.file), c.found ? std::optional<std::string>("HEIF") : std::nullopt);
    }
}

} // namespace
