/*
 * Checks build_photo_scene, which draws the canvas's scene into a target sized from the photo and
 * a scale, and the attribution helpers that choose credit text. The helpers build inputs and
 * measure text at a fixed width, so every label position can be predicted and compared. The cases
 * cover the target and photo geometry, a layout that scales with the photo, agreement with
 * build_scene for a window of the photo's size, scaling of track and skyline, and the credits that
 * follow Credits and PageState.
 */
#include "interface/logic/photo_scene.hpp"

#include "interface/logic/online_peaks.hpp"
#include "interface/logic/terrain_fetch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarnik {
namespace {

// Gives each byte six pixels, so a width depends only on the text's length; "Centre" measures 36,
// and the width does not change with the target size.
double six_per_byte(const std::string& text) {
    return 6.0 * static_cast<double>(text.size());
}

// Only the size, dots and markers are set, and every other field keeps its default; the first test
// overrides scale and the track test adds track and skyline.
PhotoSceneInput input_of(std::uint32_t w, std::uint32_t h, const std::vector<DotView>& dots,
                         const std::vector<MarkerView>& markers = {}) {
    PhotoSceneInput input;
    input.image_w = w;
    input.image_h = h;
    input.dots = dots;
    input.markers = markers;
    return input;
}

TEST(PhotoScene, FillsATargetOfThePhotosSizeWithLabelsInProportion) {
    struct Case {
        std::uint32_t w, h;
        double scale;
        int target_w, target_h;
    };
    // Each case is the photo's width and height, the scale, and the target size expected from
    // them; 9000×6000 at 0.5 gives 4500×3000, and 3×1 checks a photo only a few pixels across.
    const Case cases[] = {
        {4000, 3000, 1, 4000, 3000},   // landscape
        {3000, 4000, 1, 3000, 4000},   // portrait (upright)
        {640, 480, 1, 640, 480},       // small
        {9000, 6000, 0.5, 4500, 3000}, // a target smaller than the photo
        {3, 1, 1, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Image coordinates count from the photo's centre, so (0, 0) is the centre and (−w/2,
        // −h/2) is the top-left corner; in the target these become (target_w/2, target_h/2) and
        // (0, 0).
        std::vector<DotView> dots = {{0, 0, "Centre", false, false},
                                     {-0.5 * c.w, -0.5 * c.h, "Corner", false, false}};
        PhotoSceneInput input = input_of(c.w, c.h, dots);
        input.scale = c.scale;
        PhotoScene photo = build_photo_scene(input, six_per_byte);
        const Scene& scene = photo.scene;
        EXPECT_EQ(scene.backing_w, c.target_w);
        EXPECT_EQ(scene.backing_h, c.target_h);
        EXPECT_TRUE(scene.photo);
        EXPECT_EQ(scene.photo_x, 0);
        EXPECT_EQ(scene.photo_y, 0);
        EXPECT_EQ(scene.photo_w, c.target_w);
        EXPECT_EQ(scene.photo_h, c.target_h);
        // Labels are 1.5% of the target's height: a 3000-pixel-high target gives 45-pixel labels,
        // and a 480-pixel one gives 7.2.
        EXPECT_NEAR(photo.label_px, 0.015 * c.target_h, 1e-9);
        EXPECT_EQ(scene.font, label_font(photo.label_px));
        // Dots sit where the photo's pixels are: image frame from the centre, target from the
        // top-left corner.
        ASSERT_EQ(scene.dots.size(), 2u);
        EXPECT_NEAR(scene.dots[0].at.x, 0.5 * c.target_w, 1e-6);
        EXPECT_NEAR(scene.dots[0].at.y, 0.5 * c.target_h, 1e-6);
        EXPECT_NEAR(scene.dots[1].at.x, 0, 1e-6);
        EXPECT_NEAR(scene.dots[1].at.y, 0, 1e-6);
        // Everything drawn grows with the labels: the dot's radius is to the text as on screen.
        EXPECT_NEAR(scene.ratio * DOT_OUTER_RADIUS / photo.label_px,
                    DOT_OUTER_RADIUS / PHOTO_LAYOUT_LABEL_SIZE, 1e-12);
        // The attribution's baseline lies inside the target, near its bottom-left corner.
        EXPECT_GT(photo.attribution_at.x, 0);
        // The attribution sits within about 5% of the width from the left edge, and within the
        // bottom tenth with 20 pixels of slack; for 640×480 its baseline y must fall between 412
        // and 480.
        EXPECT_LT(photo.attribution_at.x, 0.05 * c.target_w + 1);
        EXPECT_LT(photo.attribution_at.y, c.target_h);
        EXPECT_GT(photo.attribution_at.y, c.target_h - 0.1 * c.target_h - 20);
    }
}

TEST(PhotoScene, TheLayoutLooksTheSameAtAnySize) {
    // A cluster whose labels must stack, a marker among them, and a label at the edge: twice the
    // photo gives every position twice over, so the layout is the canvas's rule at any size.
    auto dots_at = [](double k) {
        // The fourth field hides a dot and the fifth marks it. A marked dot gets no label of its
        // own, so its text comes from the marker, and the hidden dot gets no label at all.
        return std::vector<DotView>{{k * 100, k * -50, "Grand Combin", false, false},
                                    {k * 104, k * -48, "Combin de Valsorey", false, false},
                                    {k * 110, k * -52, "Combin de Grafeneire", false, true},
                                    {k * -900, k * 200, "Mont Vélan", false, false},
                                    {k * 95, k * -60, "Hidden behind", true, false}};
    };
    auto markers_at = [](double k) {
        return std::vector<MarkerView>{{k * 111, k * -51, 2, "Combin de Grafeneire"}};
    };
    // Every coordinate is multiplied by 2.5, and so is the photo: 2000×1500 becomes 5000×3750.
    std::vector<DotView> small_dots = dots_at(1), large_dots = dots_at(2.5);
    std::vector<MarkerView> small_markers = markers_at(1), large_markers = markers_at(2.5);
    PhotoScene small =
        build_photo_scene(input_of(2000, 1500, small_dots, small_markers), six_per_byte);
    PhotoScene large =
        build_photo_scene(input_of(5000, 3750, large_dots, large_markers), six_per_byte);

    ASSERT_EQ(small.scene.labels.size(), 4u); // three peaks and the marker; hidden has none
    ASSERT_EQ(large.scene.labels.size(), small.scene.labels.size());
    for (std::size_t i = 0; i < small.scene.labels.size(); ++i) {
        const SceneLabel& a = small.scene.labels[i];
        const SceneLabel& b = large.scene.labels[i];
        SCOPED_TRACE(a.text);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.marker, b.marker);
        EXPECT_NEAR(b.anchor.x, 2.5 * a.anchor.x, 1e-6);
        EXPECT_NEAR(b.line_y, 2.5 * a.line_y, 1e-3);
        EXPECT_NEAR(b.underline_end, 2.5 * a.underline_end, 1e-3);
        EXPECT_NEAR(b.text_at.x, 2.5 * a.text_at.x, 1e-3);
        EXPECT_NEAR(b.text_at.y, 2.5 * a.text_at.y, 1e-3);
    }
    // The stacked cluster: no two label lines of overlapping labels within a line height.
    const double lh = small.label_px * 1.3;
    for (std::size_t i = 0; i < small.scene.labels.size(); ++i) {
        for (std::size_t j = i + 1; j < small.scene.labels.size(); ++j) {
            const SceneLabel& a = small.scene.labels[i];
            const SceneLabel& b = small.scene.labels[j];
            // Two labels are side by side when one's underline ends before the other's text
            // begins. Only labels that overlap horizontally must be a full line apart.
            bool side_by_side = a.underline_end < b.text_at.x || b.underline_end < a.text_at.x;
            if (!side_by_side) {
                EXPECT_GE(std::abs(a.line_y - b.line_y), lh) << a.text << " / " << b.text;
            }
        }
    }
}

TEST(PhotoScene, TheCanvasAndThePhotoPlaceLabelsByOneRule) {
    // The photo scene is the canvas's scene for a window of the photo's size at its ratio.
    std::vector<DotView> dots = {{10, 10, "Weisshorn", false, false},
                                 {14, 12, "Bishorn", false, false},
                                 {-300, 40, "Zinalrothorn", false, false}};
    PhotoSceneInput input = input_of(1200, 800, dots);
    PhotoScene photo = build_photo_scene(input, six_per_byte);

    SceneInput canvas;
    // The box is the photo's size divided by the device ratio, so the backing the canvas builds
    // has exactly the photo's pixel size and the two scenes can be compared one to one.
    canvas.frame = photo_frame(input);
    canvas.box_w = 1200 / canvas.frame.ratio;
    canvas.box_h = 800 / canvas.frame.ratio;
    canvas.has_photo = true;
    canvas.dots = dots;
    // The canvas must use the same label size as the photo layout, or the stacking distances would
    // differ.
    canvas.label_size = PHOTO_LAYOUT_LABEL_SIZE;
    Scene scene = build_scene(canvas, six_per_byte);
    ASSERT_EQ(scene.labels.size(), photo.scene.labels.size());
    for (std::size_t i = 0; i < scene.labels.size(); ++i) {
        // Both paths must agree to within a few units in the last place, not just approximately.
        EXPECT_DOUBLE_EQ(scene.labels[i].line_y, photo.scene.labels[i].line_y);
        EXPECT_DOUBLE_EQ(scene.labels[i].text_at.x, photo.scene.labels[i].text_at.x);
    }
    // Weisshorn and Bishorn are 4 image pixels apart, so their labels must stack on different
    // lines.
    EXPECT_NE(photo.scene.labels[0].line_y, photo.scene.labels[1].line_y); // stacked
}

TEST(PhotoScene, TrackAndSkylineScaleWithThePhoto) {
    // Each TrackView holds x, y, width and a hidden flag; two points make a single segment.
    std::vector<TrackView> track = {{0, 0, 30, false}, {200, 0, 30, false}};
    std::vector<SkylineView> skyline = {{-600, -100, true}, {600, -90, false}};
    PhotoSceneInput input = input_of(1200, 800, {});
    input.track = track;
    input.skyline = skyline;
    input.scale = 0.5;
    // At scale 0.5 the 1200×800 photo becomes a 600×400 target with its centre at (300, 200).
    PhotoScene photo = build_photo_scene(input, six_per_byte);
    ASSERT_EQ(photo.scene.track.size(), 1u);
    EXPECT_NEAR(photo.scene.track[0].width, 15, 1e-9); // 30 photo pixels at half the size
    // An image x of 200 from the centre gives 300 + 0.5 · 200 = 400.
    EXPECT_NEAR(photo.scene.track[0].to.x, 400, 1e-9);
    ASSERT_EQ(photo.scene.skyline.size(), 2u);
    // The skyline's x of −600 gives 300 − 300 = 0, and its y of −90 gives 200 − 45 = 155.
    EXPECT_NEAR(photo.scene.skyline[0].at.x, 0, 1e-9);
    EXPECT_NEAR(photo.scene.skyline[1].at.y, 155, 1e-9);
}

TEST(Attribution, CreditsWhatIsInUse) {
    const std::string shipped = SHIPPED_PEAKS_CREDIT;
    // The fields of Credits are the shipped-peaks flag, the fetched-peaks flag, and the terrain
    // source in use, which is empty when no terrain is used.
    auto line = [](bool shipped_peaks, bool fetched_peaks, std::string terrain) {
        return attribution_line(Credits{shipped_peaks, fetched_peaks, std::move(terrain)});
    };
    EXPECT_EQ(line(true, false, ""), shipped);
    EXPECT_EQ(line(true, true, ""), shipped); // the shipped credit names OpenStreetMap already
    EXPECT_EQ(line(false, true, ""), OSM_ATTRIBUTION);
    EXPECT_EQ(line(false, false, ""), "");
    EXPECT_EQ(line(true, false, DEFAULT_TERRAIN_SOURCE), shipped + " · " + DEFAULT_TERRAIN_CREDIT);
    // Only the lowercased host and port of a custom source are credited, joined to any peak credit
    // with " · ".
    EXPECT_EQ(line(false, false, "https://Tiles.Example.org:8443/{z}/{x}/{y}.png"),
              "Terrain: tiles.example.org:8443");
}

TEST(Attribution, FollowsThePageState) {
    PageState state;
    // By default the page credits the shipped peaks. Once its own list is in use, the
    // OpenStreetMap credit is shown instead.
    EXPECT_EQ(attribution_line(page_credits(state)), SHIPPED_PEAKS_CREDIT);
    state.peaks.own_list = true;
    state.peaks.in_use = 3;
    EXPECT_EQ(attribution_line(page_credits(state)), OSM_ATTRIBUTION);
    // Terrain is credited only while it is in use.
    state.terrain.fetch.source = DEFAULT_TERRAIN_SOURCE;
    EXPECT_EQ(page_credits(state).terrain_source, "");
}

} // namespace
} // namespace tarnik
