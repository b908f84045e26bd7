#include "interface/logic/track_views.hpp"

#include "core/numbers.hpp"
#include "interface/logic/scene.hpp"
#include "tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace tarnik {
namespace {

// A 28 mm photo 4000 pixels wide, fitted into a 1000-pixel box.
constexpr double SCALE = 28.0 * 4000 / 36;
constexpr double ZOOM = 0.25;

// Screen pixels of a stroke as the scene draws it: never thinner than one.
double on_screen(const TrackStroke& stroke, double zoom) {
    return std::max(zoom * stroke.size, 1.0);
}

// The width rule of the written behaviour, on screen: what far points keep.
double written_width(double distance, double zoom, double track_width) {
    return std::max(zoom * std::clamp(SCALE * track_width / (distance * 10), 1.0, 1000.0), 1.0);
}

TEST(TrackStroke, NearPointsAndWidthsFromTwoMetresTo150Kilometres) {
    constexpr auto OUT = TrackPointLook::left_out;
    constexpr auto FAINT = TrackPointLook::faint;
    constexpr auto DRAWN = TrackPointLook::drawn;
    struct Case {
        double distance; // metres
        TrackPointLook look;
        double width; // screen pixels; 0: as the written rule
    };
    const std::vector<Case> cases = {
        {2, OUT, 0},      {5, OUT, 0},       {50, OUT, 0},       {114, OUT, 0},    {115, FAINT, 4},
        {200, FAINT, 4},  {286, FAINT, 4},   {287, DRAWN, 4},    {1000, DRAWN, 4}, {3000, DRAWN, 4},
        {5000, DRAWN, 0}, {20000, DRAWN, 0}, {150000, DRAWN, 0},
    };
    EXPECT_NEAR(noise_distance(TRACK_LEFT_OUT_ANGLE), 114.3, 0.05);
    EXPECT_NEAR(noise_distance(TRACK_FAINT_ANGLE), 286.4, 0.05);
    double nearest_drawn = 0, previous = std::numeric_limits<double>::infinity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        const TrackStroke stroke = track_stroke(c.distance, SCALE, ZOOM, 200);
        EXPECT_EQ(stroke.look, c.look);
        if (stroke.look == OUT) continue;
        const double width = on_screen(stroke, ZOOM);
        EXPECT_NEAR(width, c.width > 0 ? c.width : written_width(c.distance, ZOOM, 200), 1e-9);
        EXPECT_LE(width, previous) << "the line thins with distance";
        previous = width;
        if (nearest_drawn == 0) nearest_drawn = width;
    }
    EXPECT_LE(nearest_drawn - previous, 3) << "the nearest within a few pixels of the farthest";
    EXPECT_EQ(track_stroke(std::numeric_limits<double>::quiet_NaN(), SCALE, ZOOM, 200).look, OUT);
}

TEST(TrackStroke, TrackWidthWidensNearAndFarPointsAlike) {
    double near_before = 0, far_before = 0;
    for (double track_width : {50.0, 200.0, 500.0, 1000.0}) {
        SCOPED_TRACE(track_width);
        const double near = on_screen(track_stroke(500, SCALE, ZOOM, track_width), ZOOM);
        const double far = on_screen(track_stroke(8000, SCALE, ZOOM, track_width), ZOOM);
        EXPECT_GT(near, near_before);
        EXPECT_GT(far, far_before);
        EXPECT_NEAR(near, track_max_width(track_width), 1e-9);
        EXPECT_LE(near, 9) << "still a line at the widest setting";
        near_before = near;
        far_before = far;
    }
    // Zoomed in, the cap stays on screen while far points grow with the photo.
    EXPECT_NEAR(on_screen(track_stroke(500, SCALE, 4, 200), 4), TRACK_NEAR_WIDTH, 1e-9);
    EXPECT_NEAR(on_screen(track_stroke(150000, SCALE, 4, 200), 4), 4, 1e-9);
    // Without a photo (zoom 0) the written rule alone.
    EXPECT_EQ(track_stroke(500, SCALE, 0, 200).size, SCALE * 200 / 5000);
}

// A camera on a hillside at 46° N, 7° E looking west (265°), with a 28 mm photo 4000 px wide.
Panorama camera(ProjectionType type = ProjectionType::Rectilinear) {
    Panorama panorama;
    panorama.view_lat = 46 * RAD_PER_DEG;
    panorama.view_lon = 7 * RAD_PER_DEG;
    panorama.view_height = 1602;
    panorama.params.c_view = 265 * RAD_PER_DEG;
    panorama.params.scale = SCALE;
    set_projection(panorama, type);
    return panorama;
}

struct Leg {
    double azimuth;  // degrees
    double distance; // metres
    double height;   // metres
};

// The track's points in the panorama, in order; returns their indices.
std::vector<std::size_t> add_track(Panorama& panorama, const std::vector<Leg>& legs) {
    std::vector<Hill> hills;
    for (const Leg& leg : legs) {
        Hill hill = testing::hill_at(panorama, leg.azimuth * RAD_PER_DEG, leg.distance, leg.height,
                                     "track");
        hill.flags = TRACK_POINT;
        hills.push_back(hill);
    }
    const std::size_t first = panorama.hills.size();
    add_hills(panorama, hills);
    std::vector<std::size_t> indices(hills.size());
    std::iota(indices.begin(), indices.end(), first);
    return indices;
}

Scene scene_of(const std::vector<TrackView>& views) {
    SceneInput input;
    input.frame = ViewFrame{{ZOOM, 0, 0}, 4000, 3000, 1};
    input.box_w = 1000;
    input.box_h = 750;
    input.has_photo = true;
    input.track = views;
    return build_scene(input, [](const std::string&) { return 10.0; });
}

TEST(TrackViews, ATrackThroughTheViewpointIsALineInFrontAndBreaksBehind) {
    Panorama panorama = camera();
    // From 2 km behind the camera, through the viewpoint, climbing ahead to 6 km, then turning
    // round behind the camera again 800 m away, and back into view on the other side.
    const std::vector<Leg> legs = {
        {85, 2000, 1500}, {85, 600, 1580},  {85, 50, 1600},    {265, 3, 1601},    {265, 60, 1605},
        {262, 200, 1612}, {260, 400, 1630}, {258, 1200, 1750}, {255, 3000, 2100}, {250, 6000, 2600},
        {290, 800, 1700}, {20, 800, 1650},  {110, 800, 1640},  {230, 800, 1660},  {240, 900, 1670},
    };
    std::vector<std::size_t> indices = add_track(panorama, legs);
    std::vector<TrackView> views = build_track_views(panorama, indices, 200, ZOOM);

    // Drawn: 200 m (faint) to 6 km, then the point at 290°, then 230° and 240°.
    ASSERT_EQ(views.size(), 8u);
    EXPECT_TRUE(views[0].start);
    EXPECT_TRUE(views[0].faint);
    for (std::size_t i = 1; i < 6; ++i) {
        EXPECT_FALSE(views[i].start) << i;
        EXPECT_FALSE(views[i].faint) << i;
    }
    EXPECT_TRUE(views[6].start) << "after the points behind the camera";
    EXPECT_TRUE(views[7].start == false);
    // Every drawn point projects as the panorama projects a visible hill.
    for (const TrackView& view : views) {
        EXPECT_TRUE(std::isfinite(view.x) && std::isfinite(view.y));
        EXPECT_LT(std::abs(view.x), 6 * SCALE);
    }
    const Hill& far = panorama.hills[indices[9]];
    ASSERT_TRUE(far.flags & VISIBLE);
    EXPECT_NEAR(views[4].x, far.x, 1e-9);
    EXPECT_NEAR(views[4].y, far.y, 1e-9);

    // The scene joins only points of one run: 5 + 1 segments, none across the back.
    Scene scene = scene_of(views);
    EXPECT_EQ(scene.track.size(), 6u);
    EXPECT_TRUE(scene.track[0].faint);
    for (const TrackSegment& segment : scene.track)
        EXPECT_LE(segment.width, TRACK_NEAR_WIDTH + 1e-9);
}

TEST(TrackViews, PitchAndRollDecideWhatIsInFront) {
    Panorama panorama = camera();
    std::vector<std::size_t> indices = add_track(panorama, {{265, 1000, 2600}, {265, 1100, 2700}});
    // 45° up, seen from a camera pitched 60° down: 105° off the axis, behind it.
    panorama.params.c_pitch = -60 * RAD_PER_DEG;
    EXPECT_TRUE(build_track_views(panorama, indices, 200, ZOOM).empty());
    panorama.params.c_pitch = 20 * RAD_PER_DEG;
    panorama.params.c_roll = 10 * RAD_PER_DEG;
    EXPECT_EQ(build_track_views(panorama, indices, 200, ZOOM).size(), 2u);
}

TEST(TrackViews, APanoramaBreaksTheLineAtItsSeam) {
    Panorama panorama = camera(ProjectionType::Cylindrical);
    // A circle of 1 km round the viewpoint, from 5° right of the view's centre.
    std::vector<Leg> legs;
    for (int step = 0; step < 36; ++step)
        legs.push_back({270.0 + step * 10, 1000, 1650});
    std::vector<TrackView> views =
        build_track_views(panorama, add_track(panorama, legs), 200, ZOOM);
    EXPECT_EQ(views.size(), 34u) << "the two within 10° of the seam behind are left out";
    Scene scene = scene_of(views);
    EXPECT_EQ(scene.track.size(), 32u);
    for (const TrackSegment& segment : scene.track)
        EXPECT_LT(std::abs(segment.to.x - segment.from.x), ZOOM * SCALE * 0.2);

    // Two points on either side of the seam, both kept: the line breaks between them.
    views = build_track_views(panorama,
                              add_track(panorama, {{265 + 160, 1000, 1650},
                                                   {265 + 169, 1000, 1650},
                                                   {265 + 191, 1000, 1650},
                                                   {265 + 200, 1000, 1650}}),
                              200, ZOOM);
    ASSERT_EQ(views.size(), 4u);
    EXPECT_TRUE(views[2].start);
    EXPECT_EQ(scene_of(views).track.size(), 2u);
}

} // namespace
} // namespace tarnik
