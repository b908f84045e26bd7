// EXIF fields read from files exiftool tagged (exiftool is the oracle for the raw values) and from
// hand-built TIFF structures that hold the unusual types and references.

#include "core/exif.hpp"
#include "core/metadata.hpp"
#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

using namespace tarnik;
using namespace tarnik::image_bytes;
using namespace std::string_literals;

namespace {

// TARNIK_SOURCE_DIR comes from the build; the trailing slash lets oracle file names be appended
// directly.
const std::string FIXTURES = std::string(TARNIK_SOURCE_DIR) + "/tests/fixtures/metadata/";

ImageMetaData load(const Bytes& bytes) {
    ImageMetaData meta;
    load_image_from_bytes(meta, bytes);
    return meta;
}

// exiftool's -f option prints "-" for a missing tag, and that maps to NaN, the value for a field
// that stays unset.
double number(const std::string& text) {
    return text == "-" ? NAN : std::stod(text);
}

// An expected NaN needs an explicit isnan check because NaN never compares equal. Other values get
// a 1e-9 tolerance for rational arithmetic, e.g. 1530/100 seconds divided by 3600.
void expect_number(double expected, double actual, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << what << " = " << actual;
    } else {
        EXPECT_NEAR(expected, actual, 1e-9) << what;
    }
}

// One row of `exiftool -n -T -f` with the columns of ORACLE_COLUMNS: file name, then the raw
// values (or "-").
using OracleRow = std::vector<std::string>;

constexpr const char* ORACLE_COLUMNS =
    "-FileName -EXIF:Make -EXIF:Model -EXIF:FocalLength -EXIF:FocalLengthIn35mmFormat "
    "-EXIF:GPSLongitude -EXIF:GPSLongitudeRef -EXIF:GPSLatitude -EXIF:GPSLatitudeRef "
    "-EXIF:GPSAltitude -EXIF:GPSAltitudeRef -EXIF:GPSImgDirection -EXIF:GPSImgDirectionRef";

// Each line is split at tabs into one row, with the text kept exactly as exiftool printed it, "-"
// included.
std::vector<OracleRow> oracle_rows(std::istream& in) {
    std::vector<OracleRow> rows;
    for (std::string line; std::getline(in, line);) {
        OracleRow row;
        std::stringstream columns(line);
        for (std::string column; std::getline(columns, column, '\t');)
            row.push_back(column);
        rows.push_back(row);
    }
    return rows;
}

// Our reading of `file` against exiftool's raw values, with the references applied by the rules.
void expect_as_oracle(const OracleRow& f, const Bytes& file) {
    // The file name plus the twelve tags named in ORACLE_COLUMNS.
    ASSERT_EQ(f.size(), 13u);
    SCOPED_TRACE(f[0]);
    ImageMetaData meta = load(file);
    EXPECT_EQ(meta.make, f[1]);
    EXPECT_EQ(meta.model, f[2]);
    expect_number(number(f[3]), meta.focal_length, "focal_length");
    expect_number(number(f[4]), meta.focal_length_35mm, "focal_length_35mm");
    // With -n exiftool prints magnitudes and refs separately, so the refs are applied here: W and
    // S negate, an altitude ref of "1" negates, and a direction ref of "M" adds 2.4. A NaN
    // magnitude stays NaN whatever the ref.
    expect_number(number(f[5]) * (f[6] == "W" ? -1 : 1), meta.longitude, "longitude");
    expect_number(number(f[7]) * (f[8] == "S" ? -1 : 1), meta.latitude, "latitude");
    expect_number(number(f[9]) * (f[10] == "1" ? -1 : 1), meta.height, "height");
    expect_number(number(f[11]) + (f[12] == "M" ? 2.4 : 0), meta.direction, "direction");
    // Reading from EXIF must not set from_comment and must leave every comment-only value unset.
    EXPECT_FALSE(meta.from_comment);
    for (double comment_only : {meta.nick, meta.tilt, meta.k0, meta.k1, meta.x0})
        EXPECT_TRUE(std::isnan(comment_only));
}

TEST(MetadataExif, MatchesExiftoolInEveryContainer) {
    // oracle.tsv and the files it names are produced by make-fixtures; the count of 7 rows also
    // catches an oracle that was cut short.
    std::ifstream oracle(FIXTURES + "oracle.tsv");
    ASSERT_TRUE(oracle) << "run tests/fixtures/metadata/make-fixtures";
    std::vector<OracleRow> rows = oracle_rows(oracle);
    for (const OracleRow& row : rows) {
        Bytes file = read_file(FIXTURES + row.at(0));
        ASSERT_FALSE(file.empty()) << row.at(0);
        expect_as_oracle(row, file);
    }
    EXPECT_EQ(rows.size(), 7u);
}

// The text is passed on unchanged, so callers decide whether it ends in a NUL.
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

// One field placed in the EXIF or GPS directory; field points at the ImageMetaData member under
// test.
struct NumberCase {
    const char* name;
    std::vector<TiffField> exif;
    std::vector<TiffField> gps;
    double ImageMetaData::*field;
    double expected; // NaN: stays unset
};

TEST(MetadataExif, ConversionRules) {
    // 13° 19′ 12″, where the seconds come as the rational 1200/100 = 12: 13 + 0.31667 + 0.00333 ≈
    // 13.32. Ref "W" negates this, while "E" and a missing ref keep it positive.
    const double lon = 13 + 19.0 / 60 + 12.0 / 3600;
    // For latitude refs, " S \0" is trimmed to S and negates, while lower-case "s", "SS" and a
    // BYTE-typed ref are ignored. SSHORT {45, 0xFFFF, 36} reads as 45, -1, 36; the -1 is skipped,
    // giving 45 + 36/3600 = 45.01. A 0/0 degree is skipped, so 30/1 minutes give 0.5. All-0/0,
    // BYTE or empty coordinates give NaN.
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
        {"capture time with sub-seconds",
         {ascii(0x9003, "2024:07:14 10:32:05"), ascii(0x9291, "25")},
         {},
         &ImageMetaData::capture_time,
         1720953125.25},
        {"capture time left blank",
         {ascii(0x9003, "    :  :     :  :  ")},
         {},
         &ImageMetaData::capture_time,
         NAN},
        {"capture offset", {ascii(0x9011, "+02:00")}, {}, &ImageMetaData::capture_offset, 7200},
        {"capture offset west",
         {ascii(0x9011, "-03:30")},
         {},
         &ImageMetaData::capture_offset,
         -12600},
        {"capture offset unreadable",
         {ascii(0x9011, "local")},
         {},
         &ImageMetaData::capture_offset,
         NAN},
    };
    // Every case runs in both byte orders. Altitude ref BYTE 1 negates 512 to -512, but SHORT 1 is
    // ignored. SSHORT 0xFF00 (-256) is rejected, LONG 4000000000 is kept, and SRATIONAL gives
    // nothing. Direction 90 with "M" becomes 92.4, SSHORT 0xFFF6 stays -10, and 0/0 is no value.
    for (bool big_endian : {false, true}) {
        for (const NumberCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (big_endian ? " (big-endian)" : " (little-endian)"));
            // Capture offset "+02:00" gives 7200 s and "-03:30" gives -(3·3600 + 30·60) = -12600,
            // while "local" stays NaN. Sub-second text "25" adds 0.25 to the capture time, and a
            // time made of blanks gives NaN. Focal length 61/10 reads as 6.1; 0/0, SLONG -1 and
            // DOUBLE give NaN.
            ImageMetaData meta =
                load(jpeg_with({big_endian, {ascii(0x10F, "ACME")}, c.exif, c.gps}));
            ASSERT_EQ(meta.make, "ACME"); // the block was found at all
            // Because make was found, an expected NaN here means this field alone was rejected,
            // not that the block was missing.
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
    // Only the first NUL-ended string counts, trimmed of ASCII and Unicode blanks such as the
    // UTF-8 no-break space. The invalid byte 0xFF becomes U+FFFD (EF BF BD), and empty or blank
    // text is absent. SHORT values are joined with spaces, SSHORT 0xFFFE prints as -2, rationals
    // print as n/d, and UNDEFINED gives nothing.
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
        // Model "M1" sits beside each make and must come through every time, so an odd make does
        // not cost the other fields.
        ImageMetaData meta = load(jpeg_with({false, {c.field, ascii(0x110, "M1")}, {}, {}}));
        EXPECT_EQ(meta.make, c.expected);
        EXPECT_EQ(meta.model, "M1");
    }
}

TEST(MetadataExif, UnchangedWithoutReadableBlock) {
    // GPS altitude 512/1 without a ref, so any readable block gives height 512.
    TiffSpec spec{false, {ascii(0x10F, "ACME")}, {}, {rational(6, {512, 1})}};
    Bytes tiff = build_tiff(spec);
    Bytes broken_order = tiff;
    // Byte 0 starts the TIFF byte-order mark; 'X' there makes the order unreadable.
    broken_order[0] = 'X';
    Bytes bad_ifd_offset = tiff;
    // Byte 4 starts the first-directory offset in the TIFF header; the test expects 0xF0 there to
    // leave no readable directory.
    bad_ifd_offset[4] = 0xF0;
    // A JPEG without segments, JPEGs with either broken TIFF, a GIF, a RIFF WEBP without chunks,
    // empty input, and 7 bytes that fall one short of the 8-byte TIFF header; none may set make or
    // height.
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

// Large blocks: a TIFF whose directories follow 200 KB of strips (as drone, thermal and scanner
// files lay them out), a 100 KB maker note ahead of the GPS directory in PNG, WebP and HEIF, and
// a HEIF whose second Exif item is the primary image's. exiftool reads the same files.
TEST(MetadataExif, LargeBlocksMatchExiftool) {
    // Latitude N 46 + 30/60 + 15.3/3600, longitude E 7 + 47/60 + 45.6/3600, altitude 30895/10 =
    // 3089.5 with ref 0, and a true direction of 26525/100 = 265.25, each with its ref, so no
    // oracle column is "-".
    const std::vector<TiffField> gps = {
        {0, BYTE, {2, 3, 0, 0}, {}},
        ascii(1, "N\0"s),
        rational(2, {46, 1, 30, 1, 1530, 100}),
        ascii(3, "E\0"s),
        rational(4, {7, 1, 47, 1, 456, 10}),
        {5, BYTE, {0}, {}},
        rational(6, {30895, 10}),
        ascii(0x10, "T\0"s),
        rational(0x11, {26525, 100}),
    };
    // One 8-bit sample over 500×400 pixels makes the strip byte count 500·400 = 200000, matching
    // the 200000-byte payload. The strip offset 8 sits directly behind the header, so the
    // directories follow the strips.
    const TiffSpec strips_first{
        false,
        {{0x100, SHORT, {500}, {}},
         {0x101, SHORT, {400}, {}},
         {0x102, SHORT, {8}, {}},
         {0x103, SHORT, {1}, {}},
         {0x106, SHORT, {1}, {}},
         ascii(0x10F, "Drohne\0"s),
         ascii(0x110, "T-200\0"s),
         {0x111, LONG, {8}, {}},
         {0x115, SHORT, {1}, {}},
         {0x116, SHORT, {400}, {}},
         {0x117, LONG, {200000}, {}},
         rational(0x11A, {72, 1}),
         rational(0x11B, {72, 1}),
         {0x128, SHORT, {2}, {}}},
        {rational(0x920A, {45, 10}), {0xA405, SHORT, {24}, {}}},
        gps,
        Bytes(200000, 0x5A),
    };
    // 100000 UNDEFINED components ahead of the GPS directory make the TIFF exceed 0xFFFF bytes,
    // which is asserted below.
    const std::vector<std::uint32_t> maker_note(100000, 0xA5);
    const TiffSpec long_maker_note{
        true,
        {ascii(0x10F, "ACME\0"s), ascii(0x110, "X 100\0"s)},
        {rational(0x920A, {23, 1}), {0x927C, UNDEFINED, maker_note, {}}, {0xA405, SHORT, {35}, {}}},
        gps,
        {},
    };
    const Bytes maker_note_tiff = build_tiff(long_maker_note);
    // A rival item with make "Thumb", 35 mm value 99 and latitude S 10; any of these in a row
    // would show that the wrong item was read.
    const TiffSpec thumbnail{true,
                             {ascii(0x10F, "Thumb\0"s)},
                             {{0xA405, SHORT, {99}, {}}},
                             {ascii(1, "S\0"s), rational(2, {10, 1, 0, 1, 0, 1})},
                             {}};
    Heif heif{.images = 2};
    // The thumbnail item refers to image 2 and comes first; the maker-note item refers to the
    // primary image 1 and must win.
    heif.exif = {{build_tiff(thumbnail), 2}, {maker_note_tiff, 1}};
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"strips-first.tif", build_tiff(strips_first)},
        {"maker-note.png", build_png({png_chunk("eXIf", maker_note_tiff)})},
        {"maker-note.webp", build_webp({webp_chunk("EXIF", maker_note_tiff)})},
        {"two-exif.heic", build_heif(heif)},
    };
    // Larger than a 16-bit length can express, so every container here must carry a block beyond
    // that size.
    ASSERT_GT(maker_note_tiff.size(), 0xFFFFu);

    const std::string dir = ::testing::TempDir() + "tarnik-large-exif/";
    std::filesystem::create_directories(dir);
    // -q -q silences messages, and the options match the fixture oracle. Files are appended in
    // list order, and rows are matched back by file name below.
    std::string command = std::string("exiftool -q -q -n -T -f ") + ORACLE_COLUMNS;
    for (const auto& [name, bytes] : files) {
        std::ofstream(dir + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        command += " '" + dir + name + "'";
    }
    // pclose as the deleter closes the pipe on every early return from a failed ASSERT.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe) << command;
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        output.append(buffer, n);
    std::stringstream text(output);
    std::vector<OracleRow> rows = oracle_rows(text);
    // A missing exiftool gives empty output, so this fails and prints what was read.
    ASSERT_EQ(rows.size(), files.size()) << "exiftool gave:\n" << output;

    for (std::size_t i = 0; i < files.size(); ++i) {
        const OracleRow& row = rows[i];
        ASSERT_EQ(row.at(0), files[i].first);
        // exiftool found every field behind the bulk, of the primary image's item.
        for (std::size_t column = 1; column < row.size(); ++column)
            EXPECT_NE(row[column], "-") << row[0] << " column " << column;
        EXPECT_NE(row[1], "Thumb");
        expect_as_oracle(row, files[i].second);
        // Every container must still yield a block, and the test requires the returned view to
        // stay within 0xFFFE bytes although these TIFFs are longer; expect_as_oracle already
        // showed the fields behind the bulk are read.
        auto block = locate_exif(files[i].second);
        ASSERT_TRUE(block);
        EXPECT_LE(block->size(), 0xFFFEu);
    }
}

TEST(MetadataExif, CommentTakesPrecedence) {
    // Height written as "nan" lets EXIF fill it; the comment's other values stand.
    std::string comment =
        "tarnik: longitude 1.5, latitude 2.5, height nan, direction 3.5, nick 0, tilt 0, "
        "focal_length_35mm 28, projection type 0";
    // EXIF alone would give longitude 13 W = -13, height 512 with ref 1 = -512, direction 90 and a
    // 35 mm focal length of 50.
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
    // The comment's 1.5, 3.5 and 28 win over EXIF's -13, 90 and 50, while height, written as nan
    // in the comment, takes EXIF's -512.
    EXPECT_EQ(meta.longitude, 1.5);
    EXPECT_EQ(meta.direction, 3.5);
    EXPECT_EQ(meta.focal_length_35mm, 28);
    EXPECT_EQ(meta.height, -512);
    // The comment has no make, so it still comes from EXIF.
    EXPECT_EQ(meta.make, "ACME");
}

} // namespace
