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

// The shared TIFF holds only tag 0x10F as ASCII "HEIF" with a terminating NUL, so a case counts as
// found exactly when make_of reads back "HEIF".
const Bytes TIFF = build_tiff({true, {{0x10F, ASCII, {}, "HEIF\0"s}}, {}, {}});

// One Exif item describing nothing in particular, with the given layout.
Bytes heif_with(Heif heif) {
    // Every case gets the same single Exif item with reference 0, so only the layout fields set by
    // the caller differ between cases.
    heif.exif = {{TIFF, 0}};
    return build_heif(heif);
}

// Gives nullopt when no block was located or the block held no make, so a located block is told
// apart from a missing one by the value "HEIF".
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
    // The four cases expected to fail cover an ISO base file without an image brand, an infe
    // version 1 entry that carries no item type, a TIFF offset of 4000 that points past the item,
    // and an offset of 2 that does not start at the TIFF header.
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
        Bytes file = heif_with(c.heif);
        EXPECT_EQ(make_of(file), c.found ? std::optional<std::string>("HEIF") : std::nullopt);
        // A file cut short anywhere gives no block that the whole file does not give.
        for (std::size_t size = 0; size < file.size(); ++size) {
            if (locate_exif(ByteView(file).first(size))) {
                EXPECT_TRUE(c.found) << "cut at " << size;
            }
        }
    }
}

TEST(MetadataContainers, HeifExifItemOfThePrimaryImage) {
    auto tiff_of = [](const char* make) {
        return build_tiff({true, {{0x10F, ASCII, {}, std::string(make) + '\0'}}, {}, {}});
    };
    struct Case {
        const char* name;
        std::vector<HeifExif> exif;
        const char* make;
    };
    // The second member of each item is its image reference: 1 for the primary image, 2 for the
    // other image, 0 for none. The item that refers to the primary image is chosen in either list
    // order; without such an item the first listed item is taken.
    const std::vector<Case> cases = {
        {"second item describes the primary image",
         {{tiff_of("Thumb"), 2}, {tiff_of("Primary"), 1}},
         "Primary"},
        {"first item describes the primary image",
         {{tiff_of("Primary"), 1}, {tiff_of("Thumb"), 2}},
         "Primary"},
        {"no references: the first item", {{tiff_of("One"), 0}, {tiff_of("Two"), 0}}, "One"},
        {"no item for the primary image: the first item",
         {{tiff_of("One"), 2}, {tiff_of("Two"), 2}},
         "One"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is built with iloc version 0 and with version 2 (32-bit IDs), both with infe
        // version 3 and two images, so the choice must not depend on the ID width.
        for (std::uint8_t iloc_version : {0, 2}) {
            Heif heif{.iloc_version = iloc_version, .infe_version = 3, .images = 2};
            heif.exif = c.exif;
            EXPECT_EQ(make_of(build_heif(heif)), c.make);
        }
    }
}

TEST(MetadataContainers, PngAndWebpChunks) {
    const Bytes signature = bytes_of("\x89PNG\r\n\x1A\n");
    const Bytes ihdr = png_chunk("IHDR", Bytes(13, 1));
    const Bytes idat = png_chunk("IDAT", Bytes(100, 7));
    // The block behind the six-byte "Exif\0\0" prefix, as a chunk may carry it; both the PNG and
    // the WebP reader must step over the prefix to reach the TIFF.
    const Bytes with_header = cat({bytes_of("Exif\0\0"s), TIFF});
    struct Case {
        const char* name;
        Bytes file;
        bool found;
    };
    // The eXIf chunk is read before or behind IDAT but not after IEND, even when it is well formed
    // there. A chunk length of 1000 that runs past the end of the file yields nothing, and the
    // 3-byte ICCP chunk makes the WebP reader step over a padding byte to reach EXIF.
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
             // Bytes 4 to 7 hold the RIFF size. Writing 20 there ends the declared body inside the
             // VP8X chunk, 2 bytes before the EXIF chunk, which still sits in the file and must be
             // ignored.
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
