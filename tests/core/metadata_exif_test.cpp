// EXIF fields read from files exiftool tagged (exiftool is the oracle for the raw values) and from
// hand-built TIFF structures that hold the unusual types and references.

#include "core/exif.hpp"
#include "core/metadata.hpp"
#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

using namespace tarnik;
using namespace tarnik::image_bytes;
using namespace std::string_literals;

namespace {

const std::string FIXTURES = std::string(TARNIK_SOURCE_DIR) + "/tests/fixtures/metadata/";

ImageMetaData load(const Bytes& bytes) {
    ImageMetaData meta;
    load_image_from_bytes(meta, bytes);
    return meta;
}

double number(const std::string& text) {
    return text == "-" ? NAN : std::stod(text);
}

void expect_number(double expected, double actual, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " = " << actual;
    } else {
        EXPECT_NEAR(expected, actual, 1e-9) << what;
    }
}

TEST(MetadataExif, MatchesExiftoolInEveryContainer) {
    std::ifstream oracle(FIXTURES + "oracle.tsv");
    ASSERT_TRUE(oracle) << "run tests/fixtures/metadata/make-fixtures";
    std::string line;
    int files = 0;
    while (std::getline(oracle, line)) {
        std::vector<std::string> f;
        std::stringstream columns(line);
        for (std::string column; std::getline(columns, column, '\t');)
            f.push_back(column);
        ASSERT_EQ(f.size(), 13u) << line;
        SCOPED_TRACE(f[0]);
        Bytes file = read_file(FIXTURES + f[0]);
        ASSERT_FALSE(file.empty());
        ImageMetaData meta = load(file);
        EXPECT_EQ(meta.make, f[1]);
        EXPECT_EQ(meta.model, f[2]);
        expect_number(number(f[3]), meta.focal_length, "focal_length");
        expect_number(number(f[4]), meta.focal_length_35mm, "focal_length_35mm");
        expect_number(number(f[5]) * (f[6] == "W" ? -1 : 1), meta.longitude, "longitude");
        expect_number(number(f[7]) * (f[8] == "S" ? -1 : 1), meta.latitude, "latitude");
        expect_number(number(f[9]) * (f[10] == "1" ? -1 : 1), meta.height, "height");
        expect_number(number(f[11]) + (f[12] == "M" ? 2.4 : 0), meta.direction, "direction");
        EXPECT_FALSE(meta.from_comment);
        for (double comment_only : {meta.nick, meta.tilt, meta.k0, meta.k1, meta.x0})
            EXPECT_TRUE(std::isnan(comment_only));
        ++files;
    }
    EXPECT_EQ(files, 7);
}

TiffField ascii(std::uint16_t tag, std::string text) {
    return {tag, ASCII, {}, std::move(text)};
}
TiffField rational(std::uint16_t tag, std::vector<std::uint32_t> words) {
    return {tag, RATIONAL, std::move(words), {}};
}

// A JPEG carrying the given EXIF fields, written in both byte orders by the caller.
Bytes jpeg_with(TiffSpec spec) {
    return build_jpeg({exif_app1(build_tiff(spec))});
}

struct NumberCase {
    const char* name;
    std::vector<TiffField> exif;
    std::vector<TiffField> gps;
    double ImageMetaData::*field;
    double expected; // NaN: stays unset
};

TEST(MetadataExif, ConversionRules) {
    const double lon = 13 + 19.0 / 60 + 12.0 / 3600;
    const std::vector<NumberCase> cases = {
        {"longitude west",
         {},
         {rational(4, {13, 1, 19, 1, 1200, 100}), ascii(3, "W")},
         &ImageMetaData::longitude,
         -lon},
        {"longitude east",
         {},
         {rational(4, {13, 1, 19, 1, 1200, 100}), ascii(3, "E")},
         &ImageMetaData::longitude,
         lon},
        {"longitude without ref",
         {},
         {rational(4, {13, 1, 19, 1, 1200, 100})},
         &ImageMetaData::longitude,
         lon},
        {"latitude south with blanks",
         {},
         {rational(2, {47, 1, 30, 1}), ascii(1, " S \0")},
         &ImageMetaData::latitude,
         -47.5},
        {"latitude ref lower case",
         {},
         {rational(2, {47, 1, 30, 1}), ascii(1, "s")},
         &ImageMetaData::latitude,
         47.5},
        {"latitude ref two letters",
         {},
         {rational(2, {47, 1}), ascii(1, "SS")},
         &ImageMetaData::latitude,
         47},
        {"latitude ref not ASCII",
         {},
         {rational(2, {47, 1}), {1, BYTE, {'S'}, {}}},
         &ImageMetaData::latitude,
         47},
        {"coordinate LONG degrees", {}, {{2, LONG, {12}, {}}}, &ImageMetaData::latitude, 12},
        {"coordinate negative minutes skipped",
         {},
         {{2, SSHORT, {45, 0xFFFF, 36}, {}}},
         &ImageMetaData::latitude,
         45.01},
        {"coordinate 0/0 degrees skipped",
         {},
         {rational(2, {0, 0, 30, 1})},
         &ImageMetaData::latitude,
         0.5},
        {"coordinate nothing contributes",
         {},
         {rational(2, {0, 0, 0, 0, 0, 0})},
         &ImageMetaData::latitude,
         NAN},
        {"coordinate of type BYTE",
         {},
         {{2, BYTE, {45, 30, 0}, {}}},
         &ImageMetaData::latitude,
         NAN},
        {"coordinate without components",
         {},
         {{2, RATIONAL, {}, {}}},
         &ImageMetaData::latitude,
         NAN},
        {"altitude below sea level",
         {},
         {rational(6, {512, 1}), {5, BYTE, {1}, {}}},
         &ImageMetaData::height,
         -512},
        {"altitude ref 0",
         {},
         {rational(6, {512, 1}), {5, BYTE, {0}, {}}},
         &ImageMetaData::height,
         512},
        {"altitude ref SHORT 1 ignored",
         {},
         {rational(6, {512, 1}), {5, SHORT, {1}, {}}},
         &ImageMetaData::height,
         512},
        {"altitude SSHORT negative rejected",
         {},
         {{6, SSHORT, {0xFF00}, {}}},
         &ImageMetaData::height,
         NAN},
        {"altitude LONG always accepted",
         {},
         {{6, LONG, {4000000000u}, {}}},
         &ImageMetaData::height,
         4e9},
        {"altitude SRATIONAL gives nothing",
         {},
         {{6, SRATIONAL, {512, 1}, {}}},
         &ImageMetaData::height,
         NAN},
        {"direction magnetic",
         {},
         {rational(0x11, {90, 1}), ascii(0x10, "M")},
         &ImageMetaData::direction,
         92.4},
        {"direction true",
         {},
         {rational(0x11, {90, 1}), ascii(0x10, "T")},
         &ImageMetaData::direction,
         90},
        {"direction without ref", {}, {rational(0x11, {90, 1})}, &ImageMetaData::direction, 90},
        {"direction SSHORT negative kept",
         {},
         {{0x11, SSHORT, {0xFFF6}, {}}},
         &ImageMetaData::direction,
         -10},
        {"direction 0/0 is no value",
         {},
         {rational(0x11, {0, 0}), ascii(0x10, "M")},
         &ImageMetaData::direction,
         NAN},
        {"35 mm focal length 0",
         {{0xA405, SHORT, {0}, {}}},
         {},
         &ImageMetaData::focal_length_35mm,
         0},
        {"focal length rational",
         {rational(0x920A, {61, 10})},
         {},
         &ImageMetaData::focal_length,
         6.1},
        {"focal length 0/0 rejected",
         {rational(0x920A, {0, 0})},
         {},
         &ImageMetaData::focal_length,
         NAN},
        {"focal length SLONG negative rejected",
         {{0x920A, SLONG, {0xFFFFFFFF}, {}}},
         {},
         &ImageMetaData::focal_length,
         NAN},
        {"focal length DOUBLE gives nothing",
         {{0x920A, DOUBLE, {0, 0x40370000}, {}}},
         {},
         &ImageMetaData::focal_length,
         NAN},
    };
    for (bool big_endian : {false, true}) {
        for (const NumberCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big_endian ? " (big-endian)" : " (little-endian)"));
            ImageMetaData meta =
                load(jpeg_with({big_endian, {ascii(0x10F, "ACME")}, c.exif, c.gps}));
            ASSERT_EQ(meta.make, "ACME"); // the block was found at all
            expect_number(c.expected, meta.*c.field, c.name);
        }
    }
}

TEST(MetadataExif, TextFields) {
    struct Case {
        const char* name;
        TiffField field;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"first string, Unicode blanks trimmed",
         ascii(0x10F, " \xC2\xA0"
                      "ACME \0second\0"s),
         "ACME"},
        {"invalid UTF-8 replaced",
         ascii(0x10F, "A\xFF"
                      "B\0"s),
         "A\xEF\xBF\xBD"
         "B"},
        {"empty text is absent", ascii(0x10F, "\0"s), std::nullopt},
        {"blank text is absent", ascii(0x10F, "   \0"s), std::nullopt},
        {"SHORT components", {0x10F, SHORT, {1, 2, 3}, {}}, "1 2 3"},
        {"SSHORT component", {0x10F, SSHORT, {0xFFFE}, {}}, "-2"},
        {"RATIONAL components", rational(0x10F, {3, 2, 5, 1}), "3/2 5/1"},
        {"UNDEFINED gives nothing", {0x10F, UNDEFINED, {'A', 'B'}, {}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageMetaData meta = load(jpeg_with({false, {c.field, ascii(0x110, "M1")}, {}, {}}));
        EXPECT_EQ(meta.make, c.expected);
        EXPECT_EQ(meta.model, "M1");
    }
}

TEST(MetadataExif, UnchangedWithoutReadableBlock) {
    TiffSpec spec{false, {ascii(0x10F, "ACME")}, {}, {rational(6, {512, 1})}};
    Bytes tiff = build_tiff(spec);
    Bytes broken_order = tiff;
    broken_order[0] = 'X';
    Bytes bad_ifd_offset = tiff;
    bad_ifd_offset[4] = 0xF0;
    for (const Bytes& file : {build_jpeg({}), build_jpeg({exif_app1(broken_order)}),
                              build_jpeg({exif_app1(bad_ifd_offset)}), bytes_of("GIF89a......"),
                              bytes_of("RIFF\0\0\0\0WEBP\0\0\0\0\0"s), Bytes{},
                              Bytes(tiff.begin(), tiff.begin() + 7)}) {
        ImageMetaData meta = load(file);
        EXPECT_FALSE(meta.make);
        EXPECT_TRUE(std::isnan(meta.height));
    }
    // A bare TIFF file is read whole.
    EXPECT_EQ(load(tiff).height, 512);
}

TEST(MetadataExif, FirstExifApp1Counts) {
    // An XMP-style APP1 ahead of the EXIF one is passed over; a second EXIF block is not read.
    Bytes first = build_tiff({false, {ascii(0x10F, "First")}, {}, {}});
    Bytes second = build_tiff({false, {ascii(0x10F, "Second")}, {}, {}});
    Bytes file = build_jpeg({jpeg_segment(0xE1, "http://ns.adobe.com/xap/1.0/\0<x/>"s),
                             exif_app1(first), exif_app1(second)});
    EXPECT_EQ(load(file).make, "First");
}

TEST(MetadataExif, CommentTakesPrecedence) {
    // Height written as "nan" lets EXIF fill it; the comment's other values stand.
    std::string comment =
        "tarnik: longitude 1.5, latitude 2.5, height nan, direction 3.5, nick 0, tilt 0, "
        "focal_length_35mm 28, projection type 0";
    TiffSpec spec{false,
                  {ascii(0x10F, "ACME")},
                  {{0xA405, SHORT, {50}, {}}},
                  {rational(4, {13, 1}),
                   ascii(3, "W"),
                   rational(6, {512, 1}),
                   {5, BYTE, {1}, {}},
                   rational(0x11, {90, 1})}};
    ImageMetaData meta =
        load(build_jpeg({exif_app1(build_tiff(spec)), jpeg_segment(0xFE, comment)}));
    EXPECT_TRUE(meta.from_comment);
    EXPECT_EQ(meta.longitude, 1.5);
    EXPECT_EQ(meta.direction, 3.5);
    EXPECT_EQ(meta.focal_length_35mm, 28);
    EXPECT_EQ(meta.height, -512);
    EXPECT_EQ(meta.make, "ACME");
}

} // namespace
