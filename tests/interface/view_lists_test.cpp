/*
 * Tests the lists built from a panorama for display: dot views of visible hills, marker views, the
 * half view angle kept in max_view_angle, and the debug line. hill_at sets only a name, an image
 * position and flags, since these lists read nothing else.
 */
#include "interface/logic/view_lists.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarnik {
namespace {

Hill hill_at(const char* name, double x, double y, std::uint32_t flags) {
    Hill hill;
    hill.name = name;
    hill.x = x;
    hill.y = y;
    hill.flags = flags;
    return hill;
}

// When hidden hills are not shown, only Alpha survives. When they are shown, HIDDEN and
// TERRAIN_HIDDEN hills come back flagged hidden, while duplicates and track points stay out either
// way.
TEST(DotViews, SkipDuplicatesTrackPointsAndHiddenUnlessShown) {
    Panorama panorama;
    panorama.hills = {hill_at("Alpha", 1, 2, VISIBLE), hill_at("Dup", 3, 4, VISIBLE | DUPLICATE),
                      hill_at("Track", 5, 6, VISIBLE | TRACK_POINT),
                      hill_at("Shadow", 7, 8, VISIBLE | HIDDEN),
                      hill_at("Behind ridge", 9, 10, VISIBLE | TERRAIN_HIDDEN)};
    // The order {3, 0, 1, 2, 4} differs from the hill order, so the test checks that dots follow
    // `visible`.
    panorama.visible = {3, 0, 1, 2, 4};
    // The marker's third field is a hill index (see the marker test below), so this marker points
    // at Shadow and marks it.
    const std::vector<Marker> markers = {{10, 20, 3}};

    std::vector<DotView> dots = build_dot_views(panorama, markers, false);
    ASSERT_EQ(dots.size(), 1u);
    EXPECT_EQ(dots[0].name, "Alpha");
    EXPECT_EQ(dots[0].x, 1);
    EXPECT_EQ(dots[0].y, 2);
    EXPECT_FALSE(dots[0].hidden);
    EXPECT_FALSE(dots[0].marked);

    dots = build_dot_views(panorama, markers, true);
    ASSERT_EQ(dots.size(), 3u);
    EXPECT_EQ(dots[0].name, "Shadow"); // the visible list's order
    EXPECT_TRUE(dots[0].hidden);
    EXPECT_TRUE(dots[0].marked);
    EXPECT_EQ(dots[1].name, "Alpha");
    EXPECT_EQ(dots[2].name, "Behind ridge"); // terrain hides it as a nearer summit would
    EXPECT_TRUE(dots[2].hidden);
}

TEST(MarkerViews, OnePerMarkerInOrderWithTheHillsName) {
    Panorama panorama;
    panorama.hills = {hill_at("Alpha", 0, 0, 0), hill_at("Beta", 0, 0, 0)};
    // Names are looked up through each marker's hill index, so {-5, 6, 1} is named Beta and the
    // output keeps the markers' order.
    const std::vector<Marker> markers = {{-5, 6, 1}, {7, -8, 0}};
    std::vector<MarkerView> views = build_marker_views(panorama, markers);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].name, "Beta");
    EXPECT_EQ(views[0].x, -5);
    EXPECT_EQ(views[0].y, 6);
    EXPECT_EQ(views[0].hill, 1u);
    EXPECT_EQ(views[1].name, "Alpha");
}

TEST(MaxViewAngle, HalfTheRectilinearFieldOfViewAndNoneWhenCylindrical) {
    Panorama panorama;
    panorama.params.scale = 3500;
    panorama.params.c_view = 1.0;
    EXPECT_EQ(photo_half_view_angle(panorama, 0), 0);
    // The half width over the scale gives the half angle: atan(2000 / 3500) ≈ 0.519 rad, and a
    // width of 0 gives 0.
    EXPECT_NEAR(photo_half_view_angle(panorama, 4000), std::atan(2000.0 / 3500), 1e-6);

    EXPECT_TRUE(update_max_view_angle(panorama, 4000, {}));
    EXPECT_NEAR(panorama.max_view_angle, std::atan(2000.0 / 3500), 1e-6);
    // The update returns true only when max_view_angle changes, so the second call with the same
    // width reports no change.
    EXPECT_FALSE(update_max_view_angle(panorama, 4000, {}));

    set_projection(panorama, ProjectionType::Cylindrical);
    const std::vector<Marker> markers = {{0, 0, 0}};
    // A cylindrical projection sets the angle to 0, which is a change from 0.519 and so returns
    // true, whatever the markers.
    EXPECT_TRUE(update_max_view_angle(panorama, 4000, markers));
    EXPECT_EQ(panorama.max_view_angle, 0);
}

TEST(DebugLine, NamesProjectionAngleVisibleCountAndImageSize) {
    Panorama panorama;
    EXPECT_EQ(debug_line(panorama, 0, 0),
              "tarnik dbg: proj=Rectilinear max_view_angle=0.0000 visible=0 img=0x0");
    panorama.max_view_angle = 0.52359877;
    panorama.visible = {0, 1, 2};
    panorama.projection_type = ProjectionType::Cylindrical;
    // The angle is printed with four decimals, so 0.52359877 appears as 0.5236.
    EXPECT_EQ(debug_line(panorama, 4000, 3000),
              "tarnik dbg: proj=Cylindrical max_view_angle=0.5236 visible=3 img=4000x3000");
}

} // namespace
} // namespace tarnik
