// The view comment: its scanner and grammar, the JPEG comment search, the writer and the
// insertion into a JPEG, and the save-then-reopen round trip.

#include "core/metadata.hpp"
#include "core/numbers.hpp"
#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnik;
using namespace tarnik::image_bytes;
using namespace std::string_literals;

namespace {

// TARNIK_SOURCE_DIR comes from the build, so the fixtures are found from any working directory.
const std::string FIXTURES = std::string(TARNIK_SOURCE_DIR) + "/tests/fixtures/metadata/";

// Every field up to the focal length, ending in ", ", so each grammar case appends only the
// projection type and what follows it.
const std::string HEAD =
    "tarnik: longitude 13.320420, latitude 47.676000, height 850.000000, direction "
    "212.500000, nick -1.250000, tilt 0.400000, focal_length_35mm 28.000000, ";

ImageMetaData load(const Bytes& bytes) {
    ImageMetaData meta;
    load_image_from_bytes(meta, bytes);
    return meta;
}

// Scanner::f64 consumes leading blanks, then the longest prefix that forms a number, and leaves
// the rest. An unfinished exponent ("e+x") is left, as are a second point, the "init" after "inf",
// and the "(1)" after NaN. 1e400 overflows to infinity. When no number follows, the blanks are
// still consumed, but a failed sign ("+-1") consumes nothing.
TEST(MetadataScanner, LongestNumberPrefix) {
    struct Case {
        std::string text;
        std::optional<double> value;
        std::string rest;
    };
    const std::vector<Case> cases = {
        {"1.5e+x", 1.5, "e+x"},
        {"\t \xE2\x80\x83-2.5e2, y", -250, ", y"},
        {"+7", 7, ""},
        {".5.", 0.5, "."},
        {"5.", 5, ""},
        {"1e400", INFINITY, ""},
        {"Infinityx", INFINITY, "x"},
        {"infinit", INFINITY, "init"},
        {"-NaN(1), k1", NAN, "(1), k1"},
        {"  ,", std::nullopt, ","},
        {"+-1", std::nullopt, "+-1"},
        {"\xC2\xA0", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scanner scanner{c.text};
        auto value = scanner.f64();
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (value) {
            EXPECT_TRUE(std::isnan(*c.value) ? std::isnan(*value) : *value == *c.value) << *value;
        }
        EXPECT_EQ(scanner.rest, c.rest);
    }
}

TEST(MetadataScanner, IntegerAndLiterals) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
        std::string rest;
    };
    // The integer stops before the digit that would overflow: 2147483648 reads as 214748364 and
    // leaves "8". A point ends the number.
    const std::vector<Case> cases = {
        {" 1, k0", 1, ", k0"},          {"+12", 12, ""},
        {"-2147483648", INT32_MIN, ""}, {"2147483647", INT32_MAX, ""},
        {"2147483648", 214748364, "8"}, {"1.5", 1, ".5"},
        {"-", std::nullopt, "-"},       {"x", std::nullopt, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Scanner scanner{c.text};
        EXPECT_EQ(scanner.i32(), c.value);
        EXPECT_EQ(scanner.rest, c.rest);
    }
    Scanner scanner{", k0 1.25, k1"};
    // f64_after fails when the literal does not match, and it then leaves rest untouched.
    EXPECT_FALSE(scanner.f64_after(", k1 "));
    EXPECT_EQ(scanner.rest, ", k0 1.25, k1");
    EXPECT_EQ(scanner.f64_after(", k0 "), 1.25);
    // lit needs every character, including the trailing blank, which this input lacks.
    EXPECT_FALSE(scanner.lit(", k1 "));
    EXPECT_TRUE(scanner.lit(", k1"));
    EXPECT_TRUE(scanner.rest.empty());
}

// The fields must come in a fixed order from the start of the text, up to and including
// "projection type" with an integer. Otherwise nothing is read, and longitude and focal length
// stay NaN even when "cut short" already held a longitude. Distortion needs both k0 and k1; with
// either missing or not a number, all three stay NaN. x0 is optional and becomes 0 when k0 and k1
// were read.
TEST(MetadataComment, Grammar) {
    struct Case {
        const char* name;
        std::string text;
        bool read;
        std::int32_t projection_type;
        double k0, k1, x0; // NaN: unset
    };
    const std::vector<Case> cases = {
        {"complete", HEAD + "projection type 0, k0 0.000000, k1 0.000000, x0 0.000000", true, 0, 0,
         0, 0},
        {"with distortion", HEAD + "projection type 1, k0 0.1, k1 -0.02, x0 0.003", true, 1, 0.1,
         -0.02, 0.003},
        {"k0 without k1", HEAD + "projection type 0, k0 0.1", true, 0, NAN, NAN, NAN},
        {"k1 not a number", HEAD + "projection type 0, k0 0.1, k1 x, x0 1", true, 0, NAN, NAN, NAN},
        {"k0 and k1 without x0", HEAD + "projection type 0, k0 0.1, k1 0.2", true, 0, 0.1, 0.2, 0},
        {"x0 not a number", HEAD + "projection type 0, k0 0.1, k1 0.2, x0 ?", true, 0, 0.1, 0.2, 0},
        {"no distortion, trailing text", HEAD + "projection type 1; more", true, 1, NAN, NAN, NAN},
        {"projection type overflowing", HEAD + "projection type 2147483648", true, 214748364, NAN,
         NAN, NAN},
        {"without projection type", HEAD + "k0 0.1, k1 0.2", false, 0, NAN, NAN, NAN},
        {"projection type not a number", HEAD + "projection type cylindrical", false, 0, NAN, NAN,
         NAN},
        {"leading blank", " " + HEAD + "projection type 0", false, 0, NAN, NAN, NAN},
        {"other program", "Created with GIMP", false, 0, NAN, NAN, NAN},
        {"cut short", HEAD.substr(0, 60), false, 0, NAN, NAN, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageMetaData meta;
        EXPECT_EQ(read_view_comment(meta, c.text), c.read);
        // from_comment is set exactly when the read succeeds.
        EXPECT_EQ(meta.from_comment, c.read);
        EXPECT_EQ(meta.projection_type, c.projection_type);
        if (c.read) {
            EXPECT_EQ(meta.longitude, 13.32042);
            EXPECT_EQ(meta.latitude, 47.676);
            EXPECT_EQ(meta.height, 850);
            EXPECT_EQ(meta.direction, 212.5);
            EXPECT_EQ(meta.nick, -1.25);
            EXPECT_EQ(meta.tilt, 0.4);
            EXPECT_EQ(meta.focal_length_35mm, 28);
        } else {
            EXPECT_TRUE(std::isnan(meta.longitude));
            EXPECT_TRUE(std::isnan(meta.focal_length_35mm));
        }
        for (auto [expected, actual] :
             {std::pair{c.k0, meta.k0}, {c.k1, meta.k1}, {c.x0, meta.x0}}) {
            // NaN marks unset values, which compare only through isnan.
            EXPECT_TRUE(std::isnan(expected) ? std::isnan(actual) : actual == expected) << actual;
        }
    }
    // "nan" reads back as unset; Unicode blanks before a number are skipped.
    ImageMetaData meta;
    ASSERT_TRUE(read_view_comment(meta,
                                  "tarnik: longitude \xE3\x80\x80"
                                  "1, latitude 2, height nan, direction 3, "
                                  "nick 4, tilt 5, focal_length_35mm NaN, projection type -7"));
    EXPECT_EQ(meta.longitude, 1);
    EXPECT_TRUE(std::isnan(meta.height));
    EXPECT_TRUE(std::isnan(meta.focal_length_35mm));
    // A negative projection type is read as it stands.
    EXPECT_EQ(meta.projection_type, -7);
}

// Only the payload of the first comment segment ahead of the scan is returned. An empty first
// comment gives nothing; the search does not go on to the second. Fill bytes and the standalone
// 0x01 marker are skipped. A length below 2, a cut segment, a stray byte where a marker belongs,
// or a comment behind the scan ends the search empty-handed.
TEST(MetadataComment, OnlyTheFirstCommentSegmentCounts) {
    std::string view = HEAD + "projection type 0";
    struct Case {
        const char* name;
        Bytes file;
        std::optional<std::string> comment;
    };
    Bytes truncated = build_jpeg({jpeg_segment(0xFE, view)});
    // 12 bytes cut the file inside the comment segment.
    truncated.resize(12);
    const std::vector<Case> cases = {
        {"view comment", build_jpeg({jpeg_segment(0xE0, "JFIF"), jpeg_segment(0xFE, view)}), view},
        {"other comment first", build_jpeg({jpeg_segment(0xFE, "hello"), jpeg_segment(0xFE, view)}),
         "hello"},
        {"empty comment first", build_jpeg({jpeg_segment(0xFE, ""), jpeg_segment(0xFE, view)}),
         std::nullopt},
        {"fill bytes and a lone marker",
         build_jpeg({Bytes{0xFF, 0xFF, 0xFF, 0x01}, jpeg_segment(0xFE, view)}), view},
        {"comment length 1", build_jpeg({Bytes{0xFF, 0xFE, 0x00, 0x01}, jpeg_segment(0xFE, view)}),
         std::nullopt},
        {"comment length 0", build_jpeg({Bytes{0xFF, 0xFE, 0x00, 0x00}}), std::nullopt},
        {"truncated comment", truncated, std::nullopt},
        {"garbage before the comment", build_jpeg({Bytes{0x00}, jpeg_segment(0xFE, view)}),
         std::nullopt},
        {"comment behind the scan",
         [&] {
             Bytes file = build_jpeg({});
             Bytes comment = jpeg_segment(0xFE, view);
             // Inserting ahead of the last two bytes puts the comment behind the scan of a bare
             // built file.
             file.insert(file.end() - 2, comment.begin(), comment.end());
             return file;
         }(),
         std::nullopt},
        {"not a JPEG", bytes_of("\x89PNG\r\n\x1A\n" + view), std::nullopt},
        {"too short", Bytes{0xFF, 0xD8, 0xFF}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto found = find_jpeg_comment(c.file);
        ASSERT_EQ(found.has_value(), c.comment.has_value());
        if (found) {
            EXPECT_EQ(std::string(found->begin(), found->end()), *c.comment);
        }
        // Loading marks the metadata as from_comment only when the first comment is the view
        // comment.
        EXPECT_EQ(load(c.file).from_comment, c.comment == view);
    }
}

// Numbers are printed with six decimals; a NaN prints as "nan", and direction -20 is printed
// without wrapping. The focal length is scale × 35 ÷ 4000 = 28. Rectilinear writes type 0 and
// cylindrical writes type 1.
TEST(MetadataComment, WriterFormat) {
    Panorama panorama;
    panorama.view_lon = 13.32042 * RAD_PER_DEG;
    panorama.view_lat = 47.676 * RAD_PER_DEG;
    panorama.view_height = 850;
    panorama.params = {
        -20 * RAD_PER_DEG, 3200, -1.25 * RAD_PER_DEG, 0.4 * RAD_PER_DEG, 0.1234567, NAN, -0.5};
    panorama.projection_type = ProjectionType::Cylindrical;
    EXPECT_EQ(
        view_comment(panorama, 3000, 4000),
        "tarnik: longitude 13.320420, latitude 47.676000, height 850.000000, direction -20.000000, "
        "nick -1.250000, tilt 0.400000, focal_length_35mm 28.000000, projection type 1, "
        "k0 0.123457, k1 nan, x0 -0.500000");
    panorama.projection_type = ProjectionType::Rectilinear;
    panorama.params.scale = 35;
    // With both sides 0, the printed focal length comes out as 35 × 35 = 1225 rather than an
    // infinite or NaN value.
    EXPECT_NE(
        view_comment(panorama, 0, 0).find(", focal_length_35mm 1225.000000, projection type 0,"),
        std::string::npos);
}

// Counts segments with marker 0xFE; returning true keeps the walk going to its end.
std::size_t comment_segments(const Bytes& jpeg) {
    std::size_t count = 0;
    walk_jpeg_segments(jpeg, [&](const JpegSegment& segment) {
        count += segment.marker == 0xFE;
        return true;
    });
    return count;
}

Bytes tail_from(const Bytes& bytes, std::size_t offset) {
    return Bytes(bytes.begin() + offset, bytes.end());
}

// Any old comments and fill bytes are dropped. The one new comment goes directly behind the last
// application segment, even when tables precede that segment, or in front of everything when there
// is none.
TEST(MetadataInsert, PlacesOneCommentBehindTheApplicationSegments) {
    Bytes app0 = jpeg_segment(0xE0, "JFIF\0\1\1"s);
    Bytes app1 = exif_app1(build_tiff({false, {{0x10F, 2, {}, "ACME\0"s}}, {}, {}}));
    Bytes dqt = jpeg_segment(0xDB, "\0tables"s);
    Bytes comment = jpeg_segment(0xFE, "new");
    struct Case {
        const char* name;
        std::vector<Bytes> segments;
        std::vector<Bytes> expected; // segments of the result ahead of the scan
    };
    const std::vector<Case> cases = {
        {"no application segment", {dqt}, {comment, dqt}},
        {"behind EXIF", {app0, app1, dqt}, {app0, app1, comment, dqt}},
        {"old comments dropped",
         {jpeg_segment(0xFE, "old"), app0, jpeg_segment(0xFE, "older"), dqt},
         {app0, comment, dqt}},
        {"fill bytes dropped", {Bytes{0xFF, 0xFF}, app0, Bytes{0xFF}, dqt}, {app0, comment, dqt}},
        {"application segment after tables", {dqt, app1}, {dqt, app1, comment}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes input = build_jpeg(c.segments);
        auto output = insert_jpeg_comment(input, "new");
        ASSERT_TRUE(output.ok());
        EXPECT_EQ(output.value(), build_jpeg(c.expected));
    }
}

TEST(MetadataInsert, MalformedInputs) {
    EXPECT_EQ(insert_jpeg_comment(bytes_of("\x89PNG\r\n\x1A\n"), "c").error(), "not a JPEG file");
    EXPECT_EQ(insert_jpeg_comment(Bytes{0xFF}, "c").error(), "not a JPEG file");
    Bytes jpeg = build_jpeg({});
    // The segment length field is 16 bits wide and counts its own two bytes, so 65533 payload
    // bytes fill it to 65535, and 65534 would need 65536.
    EXPECT_EQ(insert_jpeg_comment(jpeg, std::string(65534, 'x')).error(), "comment too long");
    auto longest = insert_jpeg_comment(jpeg, std::string(65533, 'x'));
    ASSERT_TRUE(longest.ok());
    EXPECT_EQ(find_jpeg_comment(longest.value())->size(), 65533u);

    // Start of image, then a comment whose length 4 covers the two length bytes and "cc".
    Bytes with_comment = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'c', 'c'};
    struct Case {
        const char* name;
        Bytes input;
        Bytes expected;
    };
    // With no application segment, the comment always goes right after the start-of-image bytes,
    // and every remaining byte follows unchanged.
    const std::vector<Case> cases = {
        {"start of image only", {0xFF, 0xD8}, with_comment},
        {"three bytes",
         {0xFF, 0xD8, 0x00},
         [&] {
             Bytes b = with_comment;
             b.push_back(0);
             return b;
         }()},
        // The walk stops at a broken segment and keeps it and everything behind it.
        {"length 1",
         {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xAA},
         [&] {
             Bytes b = with_comment;
             b.insert(b.end(), {0xFF, 0xE0, 0x00, 0x01, 0xAA});
             return b;
         }()},
        {"truncated",
         {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x09, 0xAA},
         [&] {
             Bytes b = with_comment;
             b.insert(b.end(), {0xFF, 0xE1, 0x00, 0x09, 0xAA});
             return b;
         }()},
        {"one byte left",
         {0xFF, 0xD8, 0xFF, 0xD0, 0xFF},
         [&] {
             Bytes b = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'c', 'c', 0xFF, 0xD0, 0xFF};
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = insert_jpeg_comment(c.input, "cc");
        ASSERT_TRUE(output.ok());
        EXPECT_EQ(output.value(), c.expected);
    }
}

// Every field shifts with the seed, so two seeds give distinct views. Seed 0 gives zero
// distortion; seed 0.5 gives a direction of 265.123456 - 150 = 115.123456°.
Panorama view(ProjectionType type, double seed) {
    Panorama panorama;
    panorama.projection_type = type;
    panorama.view_lon = (7.7846 + seed) * RAD_PER_DEG;
    panorama.view_lat = (45.9833 - seed) * RAD_PER_DEG;
    panorama.view_height = 3089.25 + seed;
    panorama.params = {(265.123456 - 300 * seed) * RAD_PER_DEG,
                       3210.5 + seed,
                       (-2.5 + seed) * RAD_PER_DEG,
                       (0.75 - seed) * RAD_PER_DEG,
                       0.01 * seed,
                       -0.02 * seed,
                       0.003 * seed};
    return panorama;
}

// Each photo, projection and seed is saved, reloaded and reapplied. Angles and height must come
// back within half a unit of the sixth printed decimal, and the scan with everything behind it
// must come back byte for byte.
TEST(MetadataInsert, SavedViewComesBack) {
    const std::uint32_t width = 6000, height = 4000;
    Bytes built =
        build_jpeg({jpeg_segment(0xE0, "JFIF\0\1\1"s),
                    exif_app1(build_tiff({false, {{0x10F, 2, {}, "ACME\0"s}}, {}, {}})),
                    jpeg_segment(0xFE, "an older comment"), jpeg_segment(0xDB, "\0tables"s)},
                   1000);
    std::vector<std::pair<std::string, Bytes>> photos = {
        {"built, EXIF and old comment", built},
        {"built, bare", build_jpeg({}, 1000)},
        {"fixture with EXIF", read_file(FIXTURES + "flipped.jpg")},
        {"fixture with old comment", read_file(FIXTURES + "commented.jpg")},
    };
    for (const auto& [name, photo] : photos) {
        for (auto type : {ProjectionType::Rectilinear, ProjectionType::Cylindrical}) {
            for (double seed : {0.0, 0.5}) {
                SCOPED_TRACE(name + " projection " + std::to_string(static_cast<int>(type)) +
                             " seed " + std::to_string(seed));
                ASSERT_FALSE(photo.empty());
                Panorama saved = view(type, seed);
                auto output = insert_jpeg_comment(photo, view_comment(saved, width, height));
                ASSERT_TRUE(output.ok());
                const Bytes& file = output.value();
                EXPECT_EQ(comment_segments(file), 1u);
                // The walk returns the offset where it stopped, which is the start of the scan, as
                // the check below confirms.
                std::size_t stop =
                    walk_jpeg_segments(photo, [](const JpegSegment&) { return true; });
                std::size_t tail = photo.size() - stop;
                ASSERT_GE(file.size(), tail);
                EXPECT_EQ(tail_from(file, file.size() - tail), tail_from(photo, stop));
                EXPECT_EQ(photo[stop + 1], 0xDA); // the tail starts at the start of scan

                ImageMetaData meta = load(file);
                Panorama reopened;
                // A reloaded view comment is complete, so apply_image_metadata reports true.
                EXPECT_TRUE(apply_image_metadata(reopened, meta, width, height));
                EXPECT_EQ(reopened.projection_type, type);
                const double angle = 0.5e-6 * RAD_PER_DEG; // six decimals of degrees
                EXPECT_NEAR(reopened.view_lon, saved.view_lon, angle);
                EXPECT_NEAR(reopened.view_lat, saved.view_lat, angle);
                EXPECT_NEAR(reopened.view_height, saved.view_height, 0.5e-6);
                EXPECT_NEAR(reopened.params.c_view, saved.params.c_view, angle);
                EXPECT_NEAR(reopened.params.c_pitch, saved.params.c_pitch, angle);
                EXPECT_NEAR(reopened.params.c_roll, saved.params.c_roll, angle);
                // The focal length is printed to 1e-6 mm, and scale is the focal length × width ÷
                // 35, so the tolerance grows by 6000 / 35 ≈ 171.4.
                EXPECT_NEAR(reopened.params.scale, saved.params.scale, 0.5e-6 * width / 35);
                EXPECT_NEAR(reopened.params.k0, saved.params.k0, 0.5e-6);
                EXPECT_NEAR(reopened.params.k1, saved.params.k1, 0.5e-6);
                EXPECT_NEAR(reopened.params.x0, saved.params.x0, 0.5e-6);
            }
        }
    }
}

// Saving a second view leaves a single comment, and it holds the newer values: cylindrical type 1
// and height 3089.25 + 0.5 = 3089.75.
TEST(MetadataInsert, SavingAgainReplacesTheView) {
    Bytes photo = read_file(FIXTURES + "flipped.jpg");
    Bytes first =
        insert_jpeg_comment(photo, view_comment(view(ProjectionType::Rectilinear, 0), 8, 8))
            .value();
    Bytes second =
        insert_jpeg_comment(first, view_comment(view(ProjectionType::Cylindrical, 0.5), 8, 8))
            .value();
    EXPECT_EQ(comment_segments(second), 1u);
    ImageMetaData meta = load(second);
    EXPECT_EQ(meta.projection_type, 1);
    EXPECT_NEAR(meta.height, 3089.75, 1e-9);
    EXPECT_EQ(meta.make, "ACME"); // the EXIF block survives
}

} // namespace
