/*
 * Checks the compass strip logic: the tick step chosen from pixels per degree, the angular range a
 * photo allows, the heading text, the drawing build_compass derives from a CompassData, and the
 * heading a drag produces. photo_compass builds the shared input. The drawing and drag checks read
 * back pixel positions by projecting azimuths through that input's zoom, scale and centre.
 */
#include "interface/logic/compass.hpp"

#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tarnik {
namespace {

TEST(CompassTickStep, FirstStepSpanningSixPixels) {
    struct Case {
        double pixels_per_degree;
        double step;
    };
    // Each case pairs a density with the first step spanning at least six pixels. At 2 px/°, 2°
    // gives 4 px and 5° gives 10 px, so the step is 5. At 0.14, 30° gives 4.2 px and 45° gives 6.3
    // px, so it is 45. At 0.05 and at 0 the result is still 90, though 90 · 0.05 is only 4.5 px.
    const Case cases[] = {{2, 5},    {0.05, 90}, {6, 1},     {5.99, 2}, {3, 2},
                          {0.2, 30}, {0.14, 45}, {0.13, 90}, {0, 90}};
    for (const Case& c : cases)
        EXPECT_EQ(compass_tick_step(c.pixels_per_degree), c.step) << c.pixels_per_degree;
}

TEST(CompassRangeLimit, ProjectionRangeBoundedByThePhoto) {
    // A zero limit means no bound from the photo: the range is π in cylindrical mode and 1.535 rad
    // in rectilinear mode. A smaller photo half view replaces these, but a rectilinear range stays
    // at 1.535 even when the photo's is 2.0.
    EXPECT_EQ(compass_range_limit(true, 0), PI);
    EXPECT_EQ(compass_range_limit(false, 0), 1.535);
    EXPECT_EQ(compass_range_limit(false, 30 * RAD_PER_DEG), 30 * RAD_PER_DEG);
    EXPECT_EQ(compass_range_limit(false, 2.0), 1.535);
    EXPECT_EQ(compass_range_limit(true, 1.0), 1.0);
}

TEST(CompassHeadingText, WrappedOneDecimalFiveCharacters) {
    struct Case {
        double heading;
        const char* text;
    };
    // Headings wrap into [0, 360) before formatting, so -10 gives 350.0 and 720.5 gives 000.5;
    // -0.25 becomes 359.75 and rounds to 359.8.
    const Case cases[] = {{-10, "350.0°"},   {5, "005.0°"},     {7.25, "007.3°"}, {347.5, "347.5°"},
                          {720.5, "000.5°"}, {-0.25, "359.8°"}, {0, "000.0°"}};
    for (const Case& c : cases)
        EXPECT_EQ(compass_heading_text(c.heading), c.text) << c.heading;
}

// A 4000-pixel-wide photo shown at zoom 0.25 with its centre at x 600 of the strip.
CompassData photo_compass(bool cylindrical, double heading_deg, double max_view_angle) {
    CompassData data;
    data.params.c_view = heading_deg * RAD_PER_DEG;
    data.params.scale = 3000;
    data.heading = heading_deg;
    data.zoom = 0.25;
    data.center_x = 600;
    data.max_view_angle = max_view_angle;
    data.cylindrical = cylindrical;
    return data;
}

TEST(BuildCompass, BackingSizeFollowsTheDevicePixelRatio) {
    // 300.7 CSS pixels at ratio 2 are 601.4 device pixels, kept as 601; a NaN or zero width still
    // gets a backing one pixel wide.
    CompassDrawing drawing = build_compass(photo_compass(false, 0, 0), 300.7, 2);
    EXPECT_EQ(drawing.backing_w, 601);
    EXPECT_EQ(drawing.backing_h, 112);
    EXPECT_EQ(build_compass(photo_compass(false, 0, 0), NAN, 2).backing_w, 1);
    EXPECT_EQ(build_compass(photo_compass(false, 0, 0), 0, 1).backing_w, 1);
}

TEST(BuildCompass, NothingBeyondThePhotosHalfFieldOfView) {
    // The strip is far wider than the photo: without the bound the scale would run on to ±88°.
    const double half_view = 30 * RAD_PER_DEG;
    CompassData data = photo_compass(false, 10, half_view);
    CompassDrawing drawing = build_compass(data, 4000, 1);
    // With zoom 0.25 and scale 3000 this is 750 · tan 30° ≈ 433 px each side of x 600; the extra
    // half pixel allows for ticks rounded to whole pixels.
    const double reach = data.zoom * data.params.scale * std::tan(half_view);
    ASSERT_FALSE(drawing.ticks.empty());
    for (const CompassTick& tick : drawing.ticks)
        EXPECT_LE(std::abs(tick.x - data.center_x), reach + 0.5) << tick.x;
    // 10° ± 30° holds north and no other compass point.
    ASSERT_EQ(drawing.labels.size(), 1u);
    EXPECT_EQ(drawing.labels[0].text, "N");
}

TEST(BuildCompass, CompassPointsOnTheFullCylindricalCircle) {
    // 360° over 1600 pixels: every compass point is on the strip, north in the accent colour.
    CompassData data = photo_compass(true, 180, 0);
    // zoom · scale becomes 1600 / 2π pixels per radian, i.e. 1600 / 360 ≈ 4.44 pixels per degree,
    // so the full circle fills the strip exactly.
    data.params.scale = 1600 / (2 * PI) / data.zoom;
    data.center_x = 800;
    CompassDrawing drawing = build_compass(data, 1600, 1);
    std::string names;
    for (const CompassLabel& label : drawing.labels) {
        names += label.text + " ";
        EXPECT_EQ(label.accent, label.text == "N") << label.text;
    }
    EXPECT_EQ(names, "N NE E SE S SW W NW ");
    EXPECT_NEAR(drawing.labels[4].x, 800, 1e-9); // south under the pointer
    // West is 90° past the 180° heading: 90 · 4.44 = 400 pixels right of the pointer.
    EXPECT_NEAR(drawing.labels[6].x, 800 + 400, 1e-9);

    // 4.4 pixels per degree: a tick every 2°, long ones at the compass points that are ticks
    // (45° is a whole step from 44° and 46°, neither within half a step of it).
    std::size_t major = 0;
    for (const CompassTick& tick : drawing.ticks) {
        if (tick.top == COMPASS_MAJOR_TICK_TOP) ++major;
        EXPECT_EQ(tick.x, std::round(tick.x));
        EXPECT_GE(tick.x, -1);
        EXPECT_LE(tick.x, 1601);
    }
    // One tick every 2° from 0° to 360° inclusive: 360 / 2 + 1 = 181.
    EXPECT_EQ(drawing.ticks.size(), 181u);
    EXPECT_EQ(major, 5u); // 0°, 90°, 180°, 270°, 360°
    EXPECT_EQ(drawing.pointer_x, 800);
    EXPECT_EQ(drawing.heading_text, "180.0°");
}

TEST(BuildCompass, ANarrowScaleGetsFewTicks) {
    // 0.05 pixels per degree: the step is 90°.
    CompassData data = photo_compass(true, 0, 0);
    // Solves zoom · scale · RAD_PER_DEG = 0.05; the whole circle then spans only 18 of the strip's
    // 1200 pixels.
    data.params.scale = 0.05 / RAD_PER_DEG / data.zoom;
    CompassDrawing drawing = build_compass(data, 1200, 1);
    for (const CompassTick& tick : drawing.ticks)
        EXPECT_EQ(tick.top, COMPASS_MAJOR_TICK_TOP);
    EXPECT_EQ(drawing.ticks.size(), 5u); // −180°, −90°, 0°, 90°, 180°
}

TEST(CompassDrag, NoMovementLeavesTheHeading) {
    for (bool cylindrical : {false, true}) {
        CompassData data = photo_compass(cylindrical, 123.4, 0.5);
        for (double press : {0.0, 137.5, 600.0, 1999.0})
            EXPECT_EQ(compass_drag_heading(data, press, 123.4, press), 123.4) << press;
    }
}

TEST(CompassDrag, TheAzimuthUnderThePointerFollowsIt) {
    for (bool cylindrical : {false, true}) {
        const double press = 450, heading = 40;
        CompassData data = photo_compass(cylindrical, heading, 0);
        const Projection& projection =
            projection_for(cylindrical ? ProjectionType::Cylindrical : ProjectionType::Rectilinear);
        // The azimuth under the press point, found from its offset from the centre in photo pixels
        // at the starting heading.
        double grabbed = alph_at_img_x(cylindrical, projection, data.params,
                                       (press - data.center_x) / data.zoom, heading * RAD_PER_DEG);
        double turned = compass_drag_heading(data, press, heading, press + 100);
        EXPECT_LT(turned, heading) << "dragging right lowers the heading";

        ViewParams after = data.params;
        after.c_view = turned * RAD_PER_DEG;
        // Projecting that azimuth with the new heading must land on the release point, which keeps
        // the grabbed azimuth under the pointer.
        double x = data.center_x + data.zoom * projection.get_coordinates(grabbed, 0, after).first;
        EXPECT_NEAR(x, press + 100, 1e-6) << cylindrical;
    }
    // Cylindrical: 100 pixels are 100 / (zoom · scale) radians.
    CompassData data = photo_compass(true, 40, 0);
    // 100 / (0.25 · 3000) rad is about 7.64°, so the heading goes from 40° to about 32.36°.
    EXPECT_NEAR(compass_drag_heading(data, 600, 40, 700),
                40 - 100 / (data.zoom * data.params.scale) / RAD_PER_DEG, 1e-9);
}

TEST(CompassDrag, WithoutAScaleTheHeadingStays) {
    CompassData data = photo_compass(false, 12, 0);
    // With zoom zero the drag has no pixels-per-radian factor to divide by, and the heading comes
    // back as given.
    data.zoom = 0;
    EXPECT_EQ(compass_drag_heading(data, 10, 12, 110), 12);
}

} // namespace
} // namespace tarnik
