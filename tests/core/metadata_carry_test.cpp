// Carrying a photo's metadata over to a new encoding of its upright pixels.

#include "core/metadata.hpp"
#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

using namespace tarnik;
using namespace tarnik::image_bytes;
using namespace std::string_literals;

namespace {

// Builds an EXIF block in either byte order. The orientation passed in is the value that loading
// reports, as the checks below show for 6 and 1.
Bytes exif_with(bool big_endian, std::uint32_t orientation) {
    return exif_app1(
        build_tiff({big_endian,
                    {{0x10F, ASCII, {}, "ACME\0"s}, {0x112, SHORT, {orientation}, ""}},
                    {{0xA405, SHORT, {28}, ""}},
                    {{0x1, ASCII, {}, "N\0"s}, {0x2, RATIONAL, {46, 1, 0, 1, 0, 1}, ""}}}));
}

ImageMetaData load(const Bytes& bytes) {
    ImageMetaData meta;
    load_image_from_bytes(meta, bytes);
    return meta;
}

} // namespace

// Traced against the expected bytes: the encoded file's JFIF segment comes first, then the EXIF
// block rewritten with orientation 1. After these come the XMP, ICC, IPTC and comment segments in
// their original order, and then the encoded file's tables. The MPF and Adobe segments and the old
// tables are not carried.
TEST(CarryJpegMetadata, KeepsDescriptionsBehindTheNewApplicationSegmentsAndTurnsExifUpright) {
    const Bytes jfif = jpeg_segment(0xE0, "JFIF\0\1\1"s);
    const Bytes xmp = jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>"s);
    const Bytes icc = jpeg_segment(0xE2, "ICC_PROFILE\0\1\1profile"s);
    const Bytes mpf = jpeg_segment(0xE2, "MPF\0offsets"s);
    const Bytes iptc = jpeg_segment(0xED, "Photoshop 3.0\0iptc"s);
    const Bytes adobe = jpeg_segment(0xEE, "Adobe\0transform"s);
    const Bytes comment = jpeg_segment(
        0xFE, "tarnik: longitude 7.500000, latitude 46.200000, height 850.000000, direction "
              "212.500000, nick -1.250000, tilt 0.400000, focal_length_35mm 28.000000, projection "
              "type 0, k0 0.000000, k1 0.000000, x0 0.000000");
    const Bytes old_tables = jpeg_segment(0xDB, "\0old tables"s);
    const Bytes new_tables = jpeg_segment(0xDB, "\0new tables"s);

    // Both byte orders must be rewritten in place with the same result.
    for (bool big_endian : {false, true}) {
        SCOPED_TRACE(big_endian ? "big-endian EXIF" : "little-endian EXIF");
        const Bytes original = build_jpeg(
            {exif_with(big_endian, 6), jfif, xmp, icc, mpf, iptc, adobe, comment, old_tables}, 50);
        const Bytes encoded = build_jpeg({jfif, new_tables}, 90);
        // The carry keeps the encoded file's trailing quality argument of 90, not the original's
        // 50.
        auto carried = carry_jpeg_metadata(original, encoded);
        ASSERT_TRUE(carried.ok());
        const Bytes expected =
            build_jpeg({jfif, exif_with(big_endian, 1), xmp, icc, iptc, comment, new_tables}, 90);
        EXPECT_EQ(carried.value(), expected);

        ImageMetaData before = load(original), after = load(carried.value());
        EXPECT_EQ(before.orientation, 6);
        // The pixels are already upright, so the carried orientation becomes 1.
        EXPECT_EQ(after.orientation, 1);
        EXPECT_EQ(after.make, before.make);
        EXPECT_EQ(after.latitude, before.latitude);
        EXPECT_EQ(after.longitude, 7.5); // the view comment came along
        EXPECT_TRUE(after.from_comment);
    }
}

TEST(CarryJpegMetadata, NothingToCarryAndInputsThatAreNoJpeg) {
    const Bytes encoded = build_jpeg({jpeg_segment(0xDB, "\0tables"s)});
    // An original with only a JFIF segment has nothing to carry, and the encoded bytes come back
    // unchanged.
    auto same = carry_jpeg_metadata(build_jpeg({jpeg_segment(0xE0, "JFIF\0"s)}), encoded);
    ASSERT_TRUE(same.ok());
    EXPECT_EQ(same.value(), encoded);
    // An EXIF block too short for its directory is carried as it is.
    const Bytes stub = jpeg_segment(0xE1, "Exif\0\0II*\0\xff\0\0\0"s);
    auto carried = carry_jpeg_metadata(build_jpeg({stub}), encoded);
    ASSERT_TRUE(carried.ok());
    EXPECT_EQ(carried.value(), build_jpeg({stub, jpeg_segment(0xDB, "\0tables"s)}));
    // A non-JPEG on either side fails with the same message.
    EXPECT_EQ(carry_jpeg_metadata(bytes_of("GIF89a"), encoded).error(), "not a JPEG file");
    EXPECT_EQ(carry_jpeg_metadata(encoded, bytes_of("\x89PNG")).error(), "not a JPEG file");
}
