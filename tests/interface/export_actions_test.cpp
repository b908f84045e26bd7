/*
 * Checks the export helpers: the file names built from the photo's name, the scales tried when a
 * canvas is too large, the band height for encoding, the JPEG and peak-list files built from a
 * PageState and Panorama, and the status lines after each step. The image export takes two calls:
 * start_image_export captures the view and photo, and finish_image_export merges the browser's
 * encoded bytes. The fixture changes the state between those calls to show the job does not depend
 * on it.
 */
#include "interface/logic/export_actions.hpp"

#include "core/metadata.hpp"
#include "core/numbers.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnik {
namespace {

using namespace image_bytes;
using namespace std::string_literals;

TEST(ExportNames, UnsafeCharactersAndEdgesBecomeSafeFileNames) {
    struct Case {
        std::string photo;
        std::string jpeg;
        std::string csv;
    };
    const std::vector<Case> cases = {
        {"IMG_1234.JPG", "IMG_1234-annotated.jpg", "IMG_1234-peaks.csv"},
        {"Piz Palü 2024.heic", "Piz Palü 2024-annotated.jpg", "Piz Palü 2024-peaks.csv"},
        {"a/b\\c:d*e?f\"g<h>i|j.jpg", "a_b_c_d_e_f_g_h_i_j-annotated.jpg",
         "a_b_c_d_e_f_g_h_i_j-peaks.csv"},
        {"tab\there\nnew.jpg", "tab_here_new-annotated.jpg", "tab_here_new-peaks.csv"},
        {"archive.tar.jpg", "archive.tar-annotated.jpg", "archive.tar-peaks.csv"},
        {"no extension", "no extension-annotated.jpg", "no extension-peaks.csv"},
        {".hidden", "hidden-annotated.jpg", "hidden-peaks.csv"}, // no file hidden by its name
        {"  ..name.. .jpg", "name-annotated.jpg", "name-peaks.csv"},
        {"", "photo-annotated.jpg", "photo-peaks.csv"},
        {"...jpg", "photo-annotated.jpg", "photo-peaks.csv"},
        {"???.jpg", "___-annotated.jpg", "___-peaks.csv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.photo);
        EXPECT_EQ(annotated_file_name(c.photo, ImageFormat::jpeg), c.jpeg);
        EXPECT_EQ(peak_list_file_name(c.photo, ListFormat::csv), c.csv);
    }
    EXPECT_EQ(annotated_file_name("x.jpg", ImageFormat::png), "x-annotated.png");
    EXPECT_EQ(peak_list_file_name("x.jpg", ListFormat::geojson), "x-peaks.geojson");

    // Long names are cut at a whole UTF-8 character.
    std::string long_name;
    for (int i = 0; i < 150; ++i)
        long_name += "é"; // two bytes each
    std::string stem = safe_file_stem(long_name + ".jpg");
    // 150 two-byte characters are 300 bytes; the stem is cut to 200 bytes, exactly 100 characters.
    EXPECT_EQ(stem.size(), 200u);
    EXPECT_EQ(stem, long_name.substr(0, 200));
    std::string odd = "x" + long_name; // the cut falls inside a character
    // With one leading ASCII byte, byte 200 would split an é, so the cut moves back to 199 bytes.
    EXPECT_EQ(safe_file_stem(odd), odd.substr(0, 199));
}

TEST(ExportScales, TryTheWholePhotoThenWhatCommonCanvasesTake) {
    struct Case {
        std::uint32_t w, h;
        ImageFormat format;
        double first, second; // the whole photo if it can be, then the next size down
    };
    // For a 70000 × 120 JPEG the whole photo is never tried: the first scale already brings the
    // long side to 65500, and the next one brings the width to 32767.
    const std::vector<Case> cases = {
        {4000, 3000, ImageFormat::png, 1, 0.5},                            // bands fit them all
        {4000, 3000, ImageFormat::jpeg, 1, 0.5},                           //
        {70000, 120, ImageFormat::png, 1, 65535.0 / 70000},                // too wide a strip
        {70000, 120, ImageFormat::jpeg, 65500.0 / 70000, 32767.0 / 70000}, // and too wide a JPEG
        {20000, 20000, ImageFormat::png, 1, 16384.0 / 20000}, // bands: the width alone counts
        {20000, 20000, ImageFormat::jpeg, 1, 16384.0 / 20000},
        {120, 70000, ImageFormat::png, 1, 0.5}, // PNG's own limit is far beyond a canvas's
        {120, 70000, ImageFormat::jpeg, 65500.0 / 70000, 65500.0 / 140000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<double> scales = export_scales(c.w, c.h, c.format);
        ASSERT_GE(scales.size(), 3u);
        EXPECT_DOUBLE_EQ(scales[0], c.first);
        EXPECT_NEAR(scales[1], c.second, 1e-12);
        for (std::size_t i = 1; i < scales.size(); ++i)
            EXPECT_LT(scales[i], scales[i - 1]);
        EXPECT_DOUBLE_EQ(scales.back(), scales[scales.size() - 5] / 16); // four halvings
        for (double scale : scales) {
            // Every band of a size but the whole photo fits the largest canvases; a JPEG fits
            // its format.
            if (scale == 1) continue;
            EXPECT_LE(c.w * scale, 65535 + 1e-6);
            if (c.format == ImageFormat::jpeg) {
                EXPECT_LE(std::max(c.w, c.h) * scale, 65500 + 1e-6);
            }
        }
    }
}

TEST(ExportBands, WholeBlockRowsWithinFourMebibytes) {
    struct Case {
        int width, rows;
    };
    // The cases fit whole multiples of 16 rows at four bytes a pixel within 4 MiB, capped at 256
    // and never below 16. 4096 · 256 · 4 is exactly 4 MiB. 4097 columns allow 255.9 rows, rounded
    // down to 240. 12000 columns allow 87.4, giving 80. 200000 columns allow about 5 but still get
    // 16. A zero width gets the cap.
    const Case cases[] = {{1, 256},    {4000, 256}, {4096, 256}, {4097, 240},
                          {12000, 80}, {65500, 16}, {0, 256},    {200000, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(export_band_rows(c.width), c.rows);
    }
}

class ExportFiles : public ::testing::Test {
  protected:
    // SetUp turns this view to 265° at scale 3200 and recomputes the visible summits, so the peak
    // lists have content.
    Panorama panorama = testing::shipped_panorama(45.9833, 7.7846, 3089);
    PageState state;

    void SetUp() override {
        panorama.params.c_view = 265 * RAD_PER_DEG;
        panorama.params.scale = 3200;
        update_visible_mountains(panorama);
        state.photo_id = 1;
        state.image_w = 4000;
        state.image_h = 3000;
        // The photo carries EXIF whose make the export must keep and an ICC profile it must drop;
        // the colon in its name becomes an underscore in every exported file name.
        Bytes exif = exif_app1(
            build_tiff({false, {{0x10F, ASCII, {}, "ACME\0"s}, {0x112, SHORT, {6}, {}}}, {}, {}}));
        Bytes icc = jpeg_segment(0xE2, "ICC_PROFILE\0\1\1display p3"s);
        state.image_file = std::make_shared<const PhotoFile>(
            PhotoFile{build_jpeg({exif, icc}), "Matterhorn: east face.jpg", ""});
    }
};

TEST_F(ExportFiles, TheJpegCarriesTheExifUprightAndTheView) {
    // The browser's encoding: JFIF and its own sRGB profile.
    Bytes srgb = jpeg_segment(0xE2, "ICC_PROFILE\0\1\1sRGB"s);
    Bytes encoded = build_jpeg({jpeg_segment(0xE0, "JFIF\0\1\1"s), srgb}, 500);
    // The view and photo as the export started: turning the view or opening another photo while
    // the browser encodes changes nothing of the file.
    ImageExport job = start_image_export(state, panorama);
    const auto photo = state.image_file;
    panorama.params.c_view = 10 * RAD_PER_DEG;
    state.image_file =
        std::make_shared<const PhotoFile>(PhotoFile{build_jpeg({}), "other.jpg", ""});
    ExportFile file = finish_image_export(job, encoded);
    state.image_file = photo;
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.file_name, "Matterhorn_ east face-annotated.jpg");
    EXPECT_EQ(file.mime_type, "image/jpeg");
    ImageMetaData meta;
    load_image_from_bytes(meta, file.bytes);
    EXPECT_TRUE(meta.from_comment);
    EXPECT_NEAR(meta.direction, 265, 1e-6);
    EXPECT_NEAR(meta.latitude, 45.9833, 1e-6);
    EXPECT_EQ(meta.make, "ACME");
    EXPECT_EQ(meta.orientation, 1); // the pixels are upright already
    // The canvas's pixels are sRGB, whatever profile the photo had: the encoder's profile alone.
    std::vector<Bytes> segments;
    walk_jpeg_segments(file.bytes, [&](const JpegSegment& s) {
        segments.emplace_back(s.bytes.begin(), s.bytes.end());
        return true;
    });
    // The JPEG segments come in order: the encoder's JFIF, its sRGB profile, the photo's EXIF, and
    // a comment carrying the view; the photo's display profile is gone.
    ASSERT_EQ(segments.size(), 4u);
    EXPECT_EQ(segments[0][1], 0xE0);
    EXPECT_EQ(segments[1], srgb);
    EXPECT_EQ(segments[2][1], 0xE1);
    EXPECT_EQ(segments[3][1], 0xFE);
    // Everything from the start of scan on is copied unchanged from the encoded bytes, so the file
    // is its own headers plus the encoded scan.
    EXPECT_EQ(start_of_scan(file.bytes) + (encoded.size() - start_of_scan(encoded)),
              file.bytes.size()); // the scan as encoded

    // A PNG goes out as the browser encoded it; a photo that is not a JPEG still gets the view.
    state.exporting.image_format = ImageFormat::png;
    ExportFile png = finish_image_export(start_image_export(state, panorama), bytes_of("\x89PNG"));
    EXPECT_EQ(png.bytes, bytes_of("\x89PNG"));
    EXPECT_EQ(png.file_name, "Matterhorn_ east face-annotated.png");
    state.image_file = std::make_shared<const PhotoFile>(PhotoFile{build_png({}), "phone.png", ""});
    state.exporting.image_format = ImageFormat::jpeg;
    ExportFile from_png = finish_image_export(start_image_export(state, panorama), encoded);
    ASSERT_EQ(from_png.error, "");
    load_image_from_bytes(meta, from_png.bytes);
    EXPECT_TRUE(meta.from_comment);
}

TEST_F(ExportFiles, PeakListsFollowShowHiddenPeaksAndNameThePhoto) {
    ExportFile csv = export_peak_list(state, panorama, ListFormat::csv);
    ASSERT_EQ(csv.error, "");
    EXPECT_EQ(csv.file_name, "Matterhorn_ east face-peaks.csv");
    EXPECT_EQ(csv.mime_type, "text/csv;charset=utf-8");
    const std::string text(csv.bytes.begin(), csv.bytes.end());
    // The CSV opens with its header row, checked by prefix because the columns continue past
    // height.
    EXPECT_EQ(text.rfind("name,height m,", 0), 0u);
    ASSERT_GT(csv.peaks, 0u);

    state.show_hidden = true;
    ExportFile with_hidden = export_peak_list(state, panorama, ListFormat::csv);
    // Turning show_hidden on adds the hidden peaks, so the count grows.
    EXPECT_GT(with_hidden.peaks, csv.peaks);

    ExportFile geojson = export_peak_list(state, panorama, ListFormat::geojson);
    EXPECT_EQ(geojson.file_name, "Matterhorn_ east face-peaks.geojson");
    EXPECT_EQ(geojson.mime_type, "application/geo+json");
    // show_hidden is still true here, so the GeoJSON lists the same peaks as the CSV with hidden
    // ones.
    EXPECT_EQ(geojson.peaks, with_hidden.peaks);
}

TEST_F(ExportFiles, NothingToExportWithoutAPhoto) {
    // A default PageState has no photo file; both export paths, including the two-step image one,
    // report NOTHING_TO_EXPORT.
    PageState empty;
    EXPECT_EQ(export_peak_list(empty, panorama, ListFormat::csv).error, NOTHING_TO_EXPORT);
    EXPECT_EQ(finish_image_export(start_image_export(empty, panorama), {}).error,
              NOTHING_TO_EXPORT);
}

TEST(ExportLines, WhatThePageSaysAfterEachStep) {
    PageState state;
    state.image_w = 40000;
    state.image_h = 120;
    state.exporting.busy = true;
    // export_too_large takes the state by value and returns it with busy cleared, the explanatory
    // line written and offer_w set to the offered width.
    state = export_too_large(std::move(state), 32767, 98);
    EXPECT_FALSE(state.exporting.busy);
    EXPECT_EQ(state.exporting.line,
              "This photo (40000×120 px) is larger than the browser can export; the largest "
              "image it can export is 32767×98 px.");
    EXPECT_EQ(state.exporting.offer_w, 32767u);
    // A JPEG stops at 65,500 px a side whatever the browser takes.
    state.image_w = 70000;
    // 70000 exceeds the 65,500 px JPEG side, so with the default format the line names the JPEG
    // limit; once the format is PNG the same sizes blame the browser. 40000 is under the JPEG
    // limit, which is why the first line blames the browser too.
    EXPECT_EQ(export_too_large(state, 65500, 112).exporting.line,
              "This photo (70000×120 px) is larger than a JPEG can be (65,500 px a side); the "
              "largest image it can export is 65500×112 px.");
    state.exporting.image_format = ImageFormat::png;
    EXPECT_EQ(export_too_large(state, 65500, 112).exporting.line,
              "This photo (70000×120 px) is larger than the browser can export; the largest "
              "image it can export is 65500×112 px.");

    ExportFile file;
    file.file_name = "a-annotated.jpg";
    // A successful download clears the offered width; the last argument flags that no peaks were
    // in view and appends that note after a colon.
    PageState offered = export_offered(state, file, success(), false);
    EXPECT_EQ(offered.exporting.line, "Exported a-annotated.jpg (browser download).");
    EXPECT_EQ(offered.exporting.offer_w, 0u);
    EXPECT_EQ(export_offered(state, file, success(), true).exporting.line,
              "Exported a-annotated.jpg (browser download): no peaks are in view.");
    EXPECT_EQ(export_offered(state, file, Error{"blob failed"}, false).exporting.line,
              "Download failed: blob failed");

    PageState copied = link_offered(state, "http://h/?lat=1", success());
    EXPECT_EQ(copied.exporting.line, LINK_COPIED);
    EXPECT_EQ(copied.exporting.link, "");
    // When the clipboard refuses, the link stays in the state so the page can show it for copying
    // by hand; on success it is cleared.
    PageState refused = link_offered(state, "http://h/?lat=1", Error{"NotAllowedError"});
    EXPECT_EQ(refused.exporting.line, COPY_BY_HAND);
    EXPECT_EQ(refused.exporting.link, "http://h/?lat=1");
}

} // namespace
} // namespace tarnik
