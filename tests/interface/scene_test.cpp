/*
 * Tests layout_label_y, which lifts overlapping label boxes onto separate lines, and build_scene,
 * which turns a view frame, a photo and its dots, markers and track into drawing data in backing
 * pixels. fixed_width measures text at six pixels per byte. photo_input describes a 4000×3000
 * photo at zoom 0.25 with offset (10, 20) in an 1020×800 box at device ratio 2, so any backing
 * position is the screen position doubled.
 */
#include "interface/logic/scene.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarnik {
namespace {

TEST(LayoutLabelY, LabelsAtOnePointStackOneLineApart) {
    // The line height for 12-pixel labels: 12 × 1.3 + 2 = 17.6.
    const float lh = 12 * 1.3f + 2;
    // LabelBox holds an x, a y and a width; all three labels here sit at one point.
    std::vector<LabelBox> labels(3, LabelBox{100, 200, 40});
    std::vector<LabelPlace> places = layout_label_y(labels, lh);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].offset, 0);
    // Each label goes one line height plus 2 pixels above the previous one, rounded.
    EXPECT_EQ(places[1].offset, std::round(200 - 200 - lh - 2));
    EXPECT_EQ(places[2].offset, std::round(200 + places[1].offset - 200 - lh - 2));
    for (const LabelPlace& place : places)
        EXPECT_EQ(place.width, 41);
}

TEST(LayoutLabelY, OnlyLabelsThatOverlapToTheRightAreNeighbours) {
    const float lh = 17.6f;
    // Drawing order is right to left: the first label is the rightmost.
    std::vector<LabelBox> labels = {
        {300, 100, 50},       // stays
        {270, 100, 30},       // its underline reaches 301 ≥ 300 − 4: lifted
        {100, 100, 30},       // far left of both: stays
        {200, 100, 30, false} // disabled: ignored and untouched
    };
    std::vector<LabelPlace> places = layout_label_y(labels, lh);
    EXPECT_EQ(places[0].offset, 0);
    EXPECT_LT(places[1].offset, 0);
    EXPECT_EQ(places[2].offset, 0);
    EXPECT_EQ(places[3].width, 0);
    EXPECT_EQ(places[3].offset, 0);
}

TEST(LayoutLabelY, ALabelClearOfItsNeighbourStaysDown) {
    // The neighbour's line ends 40 pixels higher: no conflict.
    std::vector<LabelBox> labels = {{300, 60, 50}, {290, 100, 30}};
    std::vector<LabelPlace> places = layout_label_y(labels, 17.6f);
    EXPECT_EQ(places[1].offset, 0);
}

double fixed_width(const std::string& text) {
    return 6.0 * static_cast<double>(text.size());
}

SceneInput photo_input(const std::vector<DotView>& dots, const std::vector<MarkerView>& markers,
                       const std::vector<TrackView>& track) {
    SceneInput input;
    // Zoom 0.25 and offset (10, 20) in screen pixels, a 4000×3000 photo, and device ratio 2.
    input.frame = ViewFrame{ViewState{0.25, 10, 20}, 4000, 3000, 2};
    input.box_w = 1020;
    input.box_h = 800;
    input.has_photo = true;
    input.dots = dots;
    input.markers = markers;
    input.track = track;
    return input;
}

TEST(BuildScene, BackingSizeFollowsTheDeviceRatio) {
    SceneInput input;
    input.frame.ratio = 2;
    input.box_w = 800;
    input.box_h = 600;
    Scene scene = build_scene(input, fixed_width);
    EXPECT_EQ(scene.backing_w, 1600);
    EXPECT_EQ(scene.backing_h, 1200);
    EXPECT_FALSE(scene.photo); // without a photo nothing but the cleared canvas

    // An unusable ratio shrinks the backing to 1×1 pixel.
    input.frame.ratio = NAN;
    scene = build_scene(input, fixed_width);
    EXPECT_EQ(scene.backing_w, 1);
    EXPECT_EQ(scene.backing_h, 1);
}

TEST(BuildScene, WithoutAPhotoTheListsAreNotDrawn) {
    std::vector<DotView> dots = {{0, 0, "Alpha", false, false}};
    std::vector<MarkerView> markers = {{0, 0, 0, "Alpha"}};
    SceneInput input = photo_input(dots, markers, {});
    input.has_photo = false;
    Scene scene = build_scene(input, fixed_width);
    EXPECT_TRUE(scene.dots.empty());
    EXPECT_TRUE(scene.labels.empty());
}

TEST(BuildScene, PlacesPhotoDotsAndTrackInBackingPixels) {
    std::vector<DotView> dots = {
        {0, 0, "Centre", false, false},
        {-2000, -1500, "Corner", true, false},
        {-3000, 0, "Far left", false, false}, // screen x −240: more than 6 pixels outside
    };
    // A width of 40 image pixels at zoom 0.25 and ratio 2 gives 20. A width of 2 is only 0.5
    // screen pixels, so it is raised to one, which doubles to 2.
    std::vector<TrackView> track = {{0, 0, 40, false}, {400, 0, 2, true}, {800, 0, 2, false}};
    Scene scene = build_scene(photo_input(dots, {}, track), fixed_width);
    EXPECT_TRUE(scene.photo);
    EXPECT_DOUBLE_EQ(scene.photo_x, 20);
    EXPECT_DOUBLE_EQ(scene.photo_y, 40);
    EXPECT_DOUBLE_EQ(scene.photo_w, 2000);
    EXPECT_DOUBLE_EQ(scene.photo_h, 1500);

    ASSERT_EQ(scene.dots.size(), 2u);
    // Centre: screen (10 + 0.25 · 2000, 20 + 0.25 · 1500) = (510, 395), backing × 2.
    EXPECT_DOUBLE_EQ(scene.dots[0].at.x, 1020);
    EXPECT_DOUBLE_EQ(scene.dots[0].at.y, 790);
    EXPECT_TRUE(scene.dots[1].hidden);

    ASSERT_EQ(scene.track.size(), 2u);
    EXPECT_DOUBLE_EQ(scene.track[0].width, 0.25 * 40 * 2);
    EXPECT_DOUBLE_EQ(scene.track[1].width, 1 * 2); // never thinner than one pixel
    EXPECT_TRUE(scene.track[1].hidden);
    // Neighbouring segments share their end points, so the drawn line stays continuous.
    EXPECT_DOUBLE_EQ(scene.track[1].from.x, scene.track[0].to.x);
}

TEST(BuildScene, LabelsOnlyInsideThePhotoAndRightmostFirst) {
    // East lands at screen x 535 and West at 485. Outside lands at 1017.5, inside the 1020-pixel
    // box but past the photo's right edge at 1010. The hidden dot, the marked dot and the empty
    // text get no labels.
    std::vector<DotView> dots = {
        {-100, 0, "West", false, false},    {100, 0, "East", false, false},
        {2030, 0, "Outside", false, false}, // inside the canvas, outside the photo
        {0, 50, "Shadow", true, false},     {0, 60, "Marked", false, true},
        {0, 70, "", false, false},
    };
    Scene scene = build_scene(photo_input(dots, {}, {}), fixed_width);
    EXPECT_EQ(scene.dots.size(), 6u);
    ASSERT_EQ(scene.labels.size(), 2u);
    EXPECT_EQ(scene.labels[0].text, "East");
    EXPECT_EQ(scene.labels[1].text, "West");
    // The 12-pixel label size times ratio 2 gives 24 pixels.
    EXPECT_EQ(scene.font, "24px system-ui, sans-serif");

    SceneInput hidden_labels = photo_input(dots, {}, {});
    hidden_labels.show_labels = false;
    EXPECT_TRUE(build_scene(hidden_labels, fixed_width).labels.empty());
}

TEST(BuildScene, AMarkerAloneGetsItsLabelLeaderAndText) {
    std::vector<DotView> dots = {{0, 0, "Peak", false, true}};
    // The marker at (8, −4) lands at screen (10 + 0.25 · 2008, 20 + 0.25 · 1496) = (512, 394).
    std::vector<MarkerView> markers = {{8, -4, 0, "Peak"}};
    SceneInput input = photo_input(dots, markers, {});
    input.show_labels = false;
    Scene scene = build_scene(input, fixed_width);
    ASSERT_EQ(scene.labels.size(), 1u);
    const SceneLabel& label = scene.labels[0];
    EXPECT_TRUE(label.marker);
    // Screen (512, 394); underline one line height above, text 1 pixel right of the leader.
    const double lh = 12 * 1.3f + 2;
    EXPECT_DOUBLE_EQ(label.anchor.x, 1024);
    EXPECT_DOUBLE_EQ(label.anchor.y, 788);
    EXPECT_NEAR(label.line_y, (394 - lh) * 2, 1e-4);
    EXPECT_DOUBLE_EQ(label.underline_end, (512 + 25) * 2);
    // "Peak" measures 24 pixels and ends where the underline ends, 25 pixels right of the anchor.
    EXPECT_DOUBLE_EQ(label.text_at.x, (512 + 25 - 24) * 2);
    EXPECT_NEAR(label.text_at.y, (394 - lh - 3) * 2, 1e-4);
}

TEST(BuildScene, UnmeasurableTextsCountSevenPixelsPerByte) {
    std::vector<DotView> dots = {{0, 0, "Piz", false, false}};
    Scene scene =
        build_scene(photo_input(dots, {}, {}), [](const std::string&) { return double(NAN); });
    ASSERT_EQ(scene.labels.size(), 1u);
    // "Piz" counts 3 × 7 = 21 pixels, plus one, doubled by the device ratio to 44.
    EXPECT_DOUBLE_EQ(scene.labels[0].underline_end - scene.labels[0].anchor.x, (21 + 1) * 2);
}

} // namespace
} // namespace tarnik
