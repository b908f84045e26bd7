// Annotated photos: drawn where the plan puts the labels and nowhere else, at the upright size,
// with the original's metadata, so that they open with the same view; and the photos that cannot
// be annotated.

#include "tools/annotate.hpp"

#include "core/metadata.hpp"
#include "core/numbers.hpp"
#include "tests/support/image_bytes.hpp"
#include "tools/photo_pixels.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace tarnik {
namespace {

using namespace image_bytes;
using namespace std::string_literals;

constexpr std::uint8_t PHOTO_RGB[] = {90, 120, 160};

// A flat photo `width` × `height` as stored, with EXIF: its orientation, GPS position 46° N
// 7.5° E at 500 m, image direction `direction` (none when NaN), a 28 mm equivalent focal
// length; and `comment` as its comment segment when not empty.
Bytes photo_jpeg(int width, int height, int orientation, double direction,
                 const std::string& comment = {}) {
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = PHOTO_RGB[i % 3];
    Bytes jpeg = encode_jpeg(rgb.data(), width, height, 0, PixelOrder::RGB, 95).value();
    std::vector<TiffField> gps = {
        {0x1, ASCII, {}, "N\0"s}, {0x2, RATIONAL, {46, 1, 0, 1, 0, 1}, ""},
        {0x3, ASCII, {}, "E\0"s}, {0x4, RATIONAL, {15, 2, 0, 1, 0, 1}, ""},
        {0x5, BYTE, {0}, ""},     {0x6, RATIONAL, {500, 1}, ""}};
    if (!std::isnan(direction)) {
        gps.push_back({0x10, ASCII, {}, "T\0"s});
        gps.push_back({0x11, RATIONAL, {static_cast<std::uint32_t>(direction * 100), 100}, ""});
    }
    Bytes segments =
        exif_app1(build_tiff({false,
                              {{0x010F, ASCII, {}, "ACME\0"s},
                               {0x0112, SHORT, {static_cast<std::uint32_t>(orientation)}, ""}},
                              {{0xA405, SHORT, {28}, ""}},
                              gps}));
    if (!comment.empty()) {
        Bytes com = jpeg_segment(0xFE, comment);
        segments.insert(segments.end(), com.begin(), com.end());
    }
    jpeg.insert(jpeg.begin() + 2, segments.begin(), segments.end());
    return jpeg;
}

// One summit 11 km north of the viewpoint, 3000 m high: well above the horizon, near the middle.
Panorama one_peak() {
    Panorama panorama;
    EXPECT_TRUE(load_data_from_bytes(panorama, bytes_of("1,Alpha,,46.1,7.5,3000\n")).ok());
    return panorama;
}

struct Rgb {
    int r, g, b;
};

Rgb at(const PhotoPixels& photo, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = photo.rgb.data() + (std::size_t(y) * photo.width + x) * 3;
    return {p[0], p[1], p[2]};
}

int difference(Rgb a) {
    return std::abs(a.r - PHOTO_RGB[0]) + std::abs(a.g - PHOTO_RGB[1]) +
           std::abs(a.b - PHOTO_RGB[2]);
}

// Where the peak is in the upright photo, by the panorama's own projection.
struct Place {
    double x, y;
};

Place peak_place(const Panorama& peaks, const Bytes& photo, std::uint32_t w, std::uint32_t h) {
    Panorama panorama = peaks;
    ImageMetaData meta;
    load_image_from_bytes(meta, photo);
    apply_image_metadata(panorama, meta, w, h);
    const Hill& hill = panorama.hills[0];
    return {hill.x + w * 0.5, hill.y + h * 0.5};
}

} // namespace

TEST(Annotate, DrawsTheDotAndLabelAndLeavesTheRestOfTheUprightPhotoAlone) {
    const std::string view =
        "tarnik: longitude 7.500000, latitude 46.000000, height 500.000000, direction 0.000000, "
        "nick 1.000000, tilt 0.000000, focal_length_35mm 28.000000, projection type 0, k0 "
        "0.000000, k1 0.000000, x0 0.000000";
    struct Case {
        const char* name;
        Bytes photo;
    };
    const Case cases[] = {
        {"EXIF direction, stored upright", photo_jpeg(1200, 800, 1, 0)},
        {"view comment, stored turned a quarter", photo_jpeg(800, 1200, 6, NAN, view)},
    };
    const Panorama peaks = one_peak();
    AnnotateSettings settings;
    settings.peaks = &peaks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto annotated = annotate_photo(c.photo, settings);
        ASSERT_TRUE(annotated) << annotated.error();
        const AnnotatedPhoto& result = annotated.value();
        EXPECT_EQ(result.peaks, 1u);
        EXPECT_TRUE(result.notes.empty());
        auto decoded = decode_photo(result.jpeg);
        ASSERT_TRUE(decoded) << decoded.error();
        const PhotoPixels& out = decoded.value();
        ASSERT_EQ(out.width, 1200u);
        ASSERT_EQ(out.height, 800u);
        EXPECT_EQ(result.width, 1200u);

        // It opens as the original did: the same comment, the same EXIF, now upright.
        ImageMetaData before, after;
        load_image_from_bytes(before, c.photo);
        load_image_from_bytes(after, result.jpeg);
        EXPECT_EQ(after.orientation, 1);
        EXPECT_EQ(after.latitude, before.latitude);
        EXPECT_EQ(after.focal_length_35mm, before.focal_length_35mm);
        auto comment = find_jpeg_comment(result.jpeg);
        EXPECT_EQ(comment.has_value(), !std::string(c.name).starts_with("EXIF"));
        if (comment) {
            EXPECT_EQ(std::string(comment->begin(), comment->end()), view);
        }

        // The dot is drawn on the peak; its label's text stands above and to the right of it.
        const Place peak = peak_place(peaks, c.photo, 1200, 800);
        ASSERT_TRUE(peak.x > 100 && peak.x < 1000 && peak.y > 100 && peak.y < 700) << peak.y;
        const auto px = static_cast<std::uint32_t>(peak.x), py = static_cast<std::uint32_t>(peak.y);
        const Rgb dot = at(out, px, py);
        EXPECT_NEAR(dot.g, 231, 12); // the dot's green
        // The label is 1.5 % of the height (12 px) tall; its underline runs about 18 px over the
        // dot and its baseline 3 px higher. Only the text's pixels lie above the underline.
        int text = 0;
        for (std::uint32_t y = py - 34; y < py - 21; ++y)
            for (std::uint32_t x = px + 2; x < px + 40; ++x)
                text += difference(at(out, x, y)) > 60;
        EXPECT_GT(text, 20);

        // Elsewhere the photo is untouched (but for the encoding), the attribution line at the
        // bottom left excepted.
        int changed = 0;
        for (std::uint32_t y = 0; y < out.height; y += 2) {
            for (std::uint32_t x = 0; x < out.width; x += 2) {
                const bool near_peak =
                    std::abs(double(x) - peak.x) < 120 && y + 60 > py && y < py + 12;
                const bool attribution = y > out.height - 40 && x < out.width * 0.7;
                if (!near_peak && !attribution) changed += difference(at(out, x, y)) > 6;
            }
        }
        EXPECT_EQ(changed, 0);
        int credited = 0;
        for (std::uint32_t y = out.height - 30; y < out.height; ++y)
            for (std::uint32_t x = 0; x < 300; ++x)
                credited += difference(at(out, x, y)) > 60;
        EXPECT_GT(credited, 50);
    }
}

TEST(Annotate, WithoutVisiblePeaksTheAttributionIsStillDrawnAndSaid) {
    const Panorama peaks = one_peak();
    AnnotateSettings settings;
    settings.peaks = &peaks;
    auto annotated = annotate_photo(photo_jpeg(600, 400, 1, 180), settings); // facing south
    ASSERT_TRUE(annotated) << annotated.error();
    EXPECT_EQ(annotated.value().peaks, 0u);
    ASSERT_EQ(annotated.value().notes.size(), 1u);
    EXPECT_EQ(annotated.value().notes[0],
              "No peaks are visible in the photo: written with the attribution only.");
    auto decoded = decode_photo(annotated.value().jpeg);
    ASSERT_TRUE(decoded);
    int changed = 0;
    for (std::uint32_t y = 0; y < 400; ++y)
        for (std::uint32_t x = 0; x < 600; ++x)
            changed += difference(at(decoded.value(), x, y)) > 60;
    EXPECT_GT(changed, 50);
}

TEST(Annotate, PhotosThatCannotBeAnnotated) {
    const Panorama peaks = one_peak();
    AnnotateSettings settings;
    settings.peaks = &peaks;
    struct Case {
        const char* name;
        Bytes photo;
        std::string error;
    };
    Bytes bare = photo_jpeg(64, 48, 1, 0);
    bare.erase(bare.begin() + 2, bare.begin() + 4 + (bare[4] << 8 | bare[5])); // the EXIF block
    const Case cases[] = {
        {"not a JPEG", bytes_of("GIF89a not a photo"), "not a JPEG file"},
        {"no position", bare, "the photo has no GPS position and no view comment"},
        {"no direction", photo_jpeg(64, 48, 1, NAN),
         "the photo gives no direction (no view comment, no EXIF image direction)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto annotated = annotate_photo(c.photo, settings);
        ASSERT_FALSE(annotated);
        EXPECT_EQ(annotated.error(), c.error);
    }
}

// Every photo of a folder is taken once, whatever the number of workers.
TEST(Annotate, EachPhotoOnceOnAnyNumberOfWorkers) {
    struct Case {
        std::size_t count, jobs;
    };
    for (const Case& c : {Case{0, 4}, Case{1, 4}, Case{5, 1}, Case{20, 3}, Case{3, 8}}) {
        std::vector<std::atomic<int>> taken(c.count);
        for_each_parallel(c.count, c.jobs, [&](std::size_t i) { ++taken[i]; });
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(taken[i].load(), 1) << i << " of " << c.count << " on " << c.jobs;
    }
}

} // namespace tarnik
