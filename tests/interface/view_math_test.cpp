/*
 * Tests the photo viewer's geometry: fitting a photo in a box, zooming about an anchor point, and
 * converting points between image, screen and backing coordinates through a ViewFrame.
 */
#include "interface/logic/view_math.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnik {
namespace {

TEST(FitToWindow, CentresTheWholePhoto) {
    // The zoom is the smaller of 1000/4000 = 0.25 and 500/3000 = 1/6, so the height decides. The
    // photo is then 666.67 wide, which is centred by (1000 − 666.67) / 2 = 166.67.
    std::optional<ViewState> view = fit_to_window(1000, 500, 4000, 3000);
    ASSERT_TRUE(view);
    EXPECT_DOUBLE_EQ(view->zoom, 1.0 / 6);
    EXPECT_NEAR(view->pan_x, 166.67, 0.005);
    EXPECT_DOUBLE_EQ(view->pan_y, 0);

    // Here the height decides, with a zoom of 0.2 giving a 40-pixel-wide photo and pan_x 380.
    // These values fit a default box of 800 × 600.
    view = fit_to_window(DEFAULT_BOX_W, DEFAULT_BOX_H, 200, 3000);
    ASSERT_TRUE(view);
    EXPECT_DOUBLE_EQ(view->zoom, 0.2);
    EXPECT_DOUBLE_EQ(view->pan_x, 380);
    EXPECT_DOUBLE_EQ(view->pan_y, 0);
}

TEST(FitToWindow, NoPhotoOrNoBoxChangesNothing) {
    // Each case returns nullopt, so a caller keeps its view when the box or the photo has no size.
    EXPECT_FALSE(fit_to_window(0, 500, 4000, 3000));
    EXPECT_FALSE(fit_to_window(1000, -1, 4000, 3000));
    EXPECT_FALSE(fit_to_window(1000, 500, 0, 3000));
    EXPECT_FALSE(fit_to_window(1000, 500, 4000, 0));
}

TEST(ZoomAt, KeepsThePointUnderTheAnchor) {
    const ViewState view{0.5, -120, 40};
    const double ax = 400, ay = 300;
    ViewState zoomed = zoom_at(view, ZOOM_STEP, ax, ay);
    // 0.5 × ZOOM_STEP = 0.7, so the step is 1.4.
    EXPECT_DOUBLE_EQ(zoomed.zoom, 0.7);
    // The image point under the anchor before and after.
    EXPECT_NEAR((ax - view.pan_x) / view.zoom, (ax - zoomed.pan_x) / zoomed.zoom, 1e-9);
    EXPECT_NEAR((ay - view.pan_y) / view.zoom, (ay - zoomed.pan_y) / zoomed.zoom, 1e-9);
}

TEST(ZoomAt, StepsAndLimits) {
    ViewState view{1, 0, 0};
    for (int i = 0; i < 5; ++i)
        view = zoom_at(view, ZOOM_STEP, 400, 300);
    // Five steps from 1 give 1.4^5 = 5.37824.
    EXPECT_NEAR(view.zoom, 5.37824, 1e-12);
    // Forty more steps would far pass ZOOM_MAX, so the zoom is clamped there and then clamped at
    // ZOOM_MIN on the way down.
    for (int i = 0; i < 40; ++i)
        view = zoom_at(view, ZOOM_STEP, 400, 300);
    EXPECT_EQ(view.zoom, ZOOM_MAX);
    for (int i = 0; i < 80; ++i)
        view = zoom_at(view, 1 / ZOOM_STEP, 400, 300);
    EXPECT_EQ(view.zoom, ZOOM_MIN);
    // Without a zoom to start from the offsets are kept.
    ViewState unset = zoom_at(ViewState{0, 5, 7}, ZOOM_STEP, 400, 300);
    EXPECT_EQ(unset.zoom, ZOOM_MIN);
    EXPECT_EQ(unset.pan_x, 5);
    EXPECT_EQ(unset.pan_y, 7);
}

TEST(Frames, ConversionsRoundTripAndMatchTheirDefinition) {
    const ViewFrame frames[] = {{ViewState{0.25, 10, 20}, 4000, 3000, 2},
                                {ViewState{3.7, -1234.5, 88.25}, 333, 5001, 1.25},
                                {ViewState{0.02, 0, 0}, 1, 1, 3}};
    const Point points[] = {{0, 0}, {-2000, 1500}, {12.5, -7.25}, {1e5, -3e4}};
    for (const ViewFrame& frame : frames) {
        for (Point image : points) {
            Point screen = screen_from_image(frame, image);
            EXPECT_DOUBLE_EQ(screen.x,
                             frame.view.pan_x + frame.view.zoom * (image.x + frame.image_w / 2));
            Point back = image_from_screen(frame, screen);
            EXPECT_NEAR(back.x, image.x, 1e-9 * (1 + std::abs(image.x)));
            EXPECT_NEAR(back.y, image.y, 1e-9 * (1 + std::abs(image.y)));
            Point backing = backing_from_screen(frame, screen);
            // Backing coordinates are screen coordinates times the frame's ratio.
            EXPECT_DOUBLE_EQ(backing.y, screen.y * frame.ratio);
            Point screen_again = screen_from_backing(frame, backing);
            EXPECT_NEAR(screen_again.x, screen.x, 1e-9 * (1 + std::abs(screen.x)));
        }
    }
    // The photo's top-left corner is at (pan_x, pan_y).
    Point corner = screen_from_image(frames[0], {-2000, -1500});
    // The corner at minus half the photo size maps to (pan_x, pan_y) = (10, 20).
    EXPECT_DOUBLE_EQ(corner.x, 10);
    EXPECT_DOUBLE_EQ(corner.y, 20);
}

} // namespace
} // namespace tarnik
