#include "interface/logic/photo_actions.hpp"

#include "core/numbers.hpp"
#include "interface/logic/view_actions.hpp"
#include "interface/logic/view_lists.hpp"
#include "interface/logic/view_math.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tarnik {
namespace {

using namespace image_bytes;
using namespace std::string_literals;

constexpr std::uint32_t W = 4000, H = 3000;

DecodedPhoto photo_of(Bytes bytes, std::string name = "photo.jpg") {
    DecodedPhoto photo;
    photo.file =
        std::make_shared<const PhotoFile>(PhotoFile{std::move(bytes), std::move(name), ""});
    photo.width = W;
    photo.height = H;
    photo.window_width = 1280;
    photo.box = CanvasBox{1000, 500};
    return photo;
}

// A JPEG carrying the view of `panorama` in its comment.
Bytes jpeg_with_view(const Panorama& panorama) {
    return insert_jpeg_comment(build_jpeg({}), view_comment(panorama, W, H)).value();
}

class OpenPhoto : public ::testing::Test {
  protected:
    Panorama panorama = testing::shipped_panorama(45.9833, 7.7846, 3089);
    PageState state;

    PageState open(const DecodedPhoto& photo) {
        PageState next = open_photo(state, panorama, photo);
        update_max_view_angle(panorama, next.image_w, next.markers);
        return next;
    }
};

TEST_F(OpenPhoto, AViewCommentRestoresTheViewAndResetsThePhotosState) {
    panorama.params.c_view = 265 * RAD_PER_DEG;
    panorama.params.scale = 3200;
    panorama.params.c_pitch = -1.5 * RAD_PER_DEG;
    update_visible_mountains(panorama);
    Bytes saved = jpeg_with_view(panorama);

    state.markers = {{1, 2, 3}};
    state.fit_info = "fit: az 1";
    state.find_peak = FindPeak{};
    state.view_touched = true;
    Panorama elsewhere = testing::shipped_panorama(46.5, 8.0, 1000);
    panorama = elsewhere;

    PageState next = open(photo_of(saved, "IMG_1.JPG"));
    EXPECT_EQ(next.status, "IMG_1.JPG — 4000×3000 px · viewpoint from image · " +
                               std::to_string(panorama.visible.size()) + " peaks visible");
    EXPECT_NEAR(panorama.view_lat / RAD_PER_DEG, 45.9833, 1e-6);
    EXPECT_NEAR(panorama.params.scale, 3200, 1e-3);
    EXPECT_NEAR(next.params.azimuth, 265, 1e-6);
    EXPECT_NEAR(next.params.focal_35mm, 3200 * 36 / 4000.0, 1e-4); // 28.8
    EXPECT_NEAR(next.params.pitch, -1.5, 1e-6);
    EXPECT_GT(panorama.max_view_angle, 0);
    EXPECT_TRUE(next.markers.empty());
    EXPECT_TRUE(next.fit_info.empty());
    EXPECT_FALSE(next.find_peak);
    EXPECT_FALSE(next.view_touched);
    EXPECT_TRUE(next.sidebar_open);
    EXPECT_EQ(next.photo_id, 1u);
    EXPECT_EQ(next.image_file->name, "IMG_1.JPG");
    // Fitted to the 1000 × 500 box by its height.
    EXPECT_DOUBLE_EQ(next.view.zoom, 1.0 / 6);
}

TEST_F(OpenPhoto, AnExifPositionIsNamedAsSuch) {
    PageState next = open(photo_of(testing::phone_jpeg()));
    EXPECT_NEAR(next.params.latitude, 45 + 59 / 60.0, 1e-9);
    EXPECT_NEAR(next.params.azimuth, 265, 1e-9);
    EXPECT_EQ(next.status, "photo.jpg — 4000×3000 px · viewpoint from EXIF GPS · " +
                               std::to_string(panorama.visible.size()) + " peaks visible");
    EXPECT_GT(panorama.visible.size(), 0u);
}

TEST_F(OpenPhoto, NoMetadataSaysSoAndCollapsesTheNarrowPanel) {
    DecodedPhoto photo = photo_of(build_jpeg({}), "plain.jpg");
    photo.window_width = 390;
    PageState next = open(photo);
    EXPECT_EQ(next.status, "plain.jpg — 4000×3000 px · no tarnik/EXIF viewpoint in this image");
    EXPECT_EQ(panorama.view_lat, 0);
    EXPECT_EQ(panorama.view_lon, 0);
    EXPECT_FALSE(next.sidebar_open);
}

TEST_F(OpenPhoto, UrlOverridesApplyToEveryPhoto) {
    state.overrides.az = -10;
    state.overrides.focal = 36;
    state.overrides.vis = 0.5; // clamped to 0.1
    PageState next = open(photo_of(testing::phone_jpeg()));
    EXPECT_NEAR(panorama.params.c_view, -10 * RAD_PER_DEG, 1e-12);
    EXPECT_NEAR(panorama.params.scale, 4000, 1e-9);
    EXPECT_NEAR(panorama.height_dist_ratio, 0.01, 1e-12);
    EXPECT_NEAR(next.params.azimuth, 350, 1e-9);
    next = open(photo_of(build_jpeg({})));
    EXPECT_NEAR(panorama.params.c_view, -10 * RAD_PER_DEG, 1e-12);
}

TEST_F(OpenPhoto, AStoredProfileOfTheCameraIsApplied) {
    TiffSpec spec{false,
                  {{0x10F, ASCII, {}, "ACME\0"s}, {0x110, ASCII, {}, "Zoom 9\0"s}},
                  {{0x920A, RATIONAL, {24, 1}, {}}},
                  {}};
    DecodedPhoto photo = photo_of(build_jpeg({exif_app1(build_tiff(spec))}));
    std::string name = profile_name("ACME", "Zoom 9", 24).value();
    photo.stored_profiles = {{"other", {1, 1, 1}}, {name, {0.01, -0.002, 0.1}}};
    PageState next = open(photo);
    EXPECT_EQ(next.profile_entry, name);
    EXPECT_EQ(next.profile_names, (std::vector<std::string>{"other", name}));
    EXPECT_EQ(panorama.params.k0, 0.01);
    EXPECT_EQ(panorama.params.k1, -0.002);
    EXPECT_EQ(panorama.params.x0, 0.1);
}

TEST_F(OpenPhoto, SaveThenReopenGivesTheSameView) {
    PageState opened = open(photo_of(testing::phone_jpeg(), "IMG_1234.JPG"));
    panorama.params.c_view = -12.25 * RAD_PER_DEG;
    panorama.params.c_roll = 0.5 * RAD_PER_DEG;
    panorama.params.scale = 3333.25;
    update_visible_mountains(panorama);
    SavedPhoto saved = save_photo(opened, panorama);
    ASSERT_TRUE(saved.error.empty()) << saved.error;
    EXPECT_EQ(saved.file_name, "IMG_1234-tarnik.jpg");
    // Everything from the start of scan on is the original's.
    const Bytes& original = opened.image_file->bytes;
    std::size_t scan = start_of_scan(original);
    ASSERT_GE(saved.bytes.size(), original.size() - scan);
    EXPECT_TRUE(
        std::equal(original.begin() + static_cast<std::ptrdiff_t>(scan), original.end(),
                   saved.bytes.end() - static_cast<std::ptrdiff_t>(original.size() - scan)));

    Panorama reopened_panorama = testing::shipped_panorama(0, 0, 0);
    PageState reopened =
        open_photo(opened, reopened_panorama, photo_of(saved.bytes, "IMG_1234-tarnik.jpg"));
    EXPECT_NE(reopened.status.find("viewpoint from image"), std::string::npos);
    EXPECT_NEAR(reopened_panorama.params.c_view, panorama.params.c_view, 1e-6 * RAD_PER_DEG);
    EXPECT_NEAR(reopened_panorama.params.c_roll, panorama.params.c_roll, 1e-6 * RAD_PER_DEG);
    EXPECT_NEAR(reopened_panorama.params.scale, panorama.params.scale, 1e-3);
    EXPECT_EQ(saved_file_name(reopened.image_file->name), "IMG_1234-tarnik-tarnik.jpg");
}

TEST(SavePhoto, Messages) {
    Panorama panorama;
    PageState state;
    EXPECT_EQ(save_photo(state, panorama).error, "No image loaded.");
    state.image_file =
        std::make_shared<const PhotoFile>(PhotoFile{bytes_of("\x89PNG\r\n"), "a.png", ""});
    EXPECT_EQ(save_photo(state, panorama).error,
              "Save failed: not a JPEG file (input must be JPEG)");
    EXPECT_EQ(photo_saved(state, "a-tarnik.jpg", success()).status,
              "Saved a-tarnik.jpg (browser download).");
    EXPECT_EQ(photo_saved(state, "a-tarnik.jpg", Error{"blob failed"}).status,
              "Download failed: blob failed");
    EXPECT_EQ(saved_file_name("noext"), "noext-tarnik.jpg");
    EXPECT_EQ(saved_file_name("a.b.jpeg"), "a.b-tarnik.jpg");
}

TEST(ViewActions, UserZoomAndPanTouchTheViewAndResizesRefitOnlyUntouched) {
    PageState state;
    state.photo_id = 1;
    state.image_w = 4000;
    state.image_h = 3000;
    state = fit_view(state, CanvasBox{1000, 500});
    EXPECT_FALSE(state.view_touched);
    PageState resized = canvas_resized(state, CanvasBox{2000, 1500});
    EXPECT_DOUBLE_EQ(resized.view.zoom, 0.5);
    EXPECT_EQ(resized.layout_tick, state.layout_tick + 1);

    PageState zoomed = zoom_by(state, ZOOM_STEP, CanvasBox{1000, 500});
    EXPECT_TRUE(zoomed.view_touched);
    EXPECT_DOUBLE_EQ(zoomed.view.zoom, 1.4 / 6);
    resized = canvas_resized(zoomed, CanvasBox{2000, 1500});
    EXPECT_DOUBLE_EQ(resized.view.zoom, zoomed.view.zoom);

    PageState panned = pan_by(state, 5, -7);
    EXPECT_TRUE(panned.view_touched);
    EXPECT_DOUBLE_EQ(panned.view.pan_x, state.view.pan_x + 5);
    PageState pinched = pinch_by(state, 500, 250, 2, 3, 4);
    EXPECT_DOUBLE_EQ(pinched.view.zoom, 2.0 / 6);
    EXPECT_DOUBLE_EQ(pinched.view.pan_x, 500 - (500 - state.view.pan_x) * 2 + 3);
    EXPECT_DOUBLE_EQ(pinched.view.pan_y, 250 - (250 - state.view.pan_y) * 2 + 4);

    // Without a photo, Fit to window does nothing.
    PageState empty;
    EXPECT_EQ(fit_view(empty, CanvasBox{}).view.zoom, 0);
}

} // namespace
} // namespace tarnik
