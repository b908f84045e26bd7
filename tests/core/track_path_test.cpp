/*
 * Checks the track-path helpers on small made-up tracks. sound_heights fills in missing or
 * implausible heights, track_position_at and track_time_span place a time on a timed track, and
 * nearest_on_track projects a place onto the track. Every track comes from the track helper, a
 * straight line north with points STEP metres apart, so each expected position reduces to a
 * distance along the track. Each test walks a table of named cases under SCOPED_TRACE, so a
 * failure names its case.
 */
#include "core/track_path.hpp"

#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tarnik {
namespace {

// Quiet NaN stands for a height or time that was not recorded. The cases expect missing heights to
// be filled and points without a time to be passed over.
constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
constexpr double STEP = 100; // metres between the points of the made-up tracks

// A track heading north from 46° N, 7° E, one point every STEP metres, with the given heights
// and times.
std::vector<TrackPoint> track(const std::vector<double>& heights,
                              const std::vector<double>& times = {}) {
    std::vector<TrackPoint> points;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        TrackPoint point;
        // Each point lies i·STEP metres north of the first, because metres over the radius
        // 6371000.785 give radians of latitude. Point 3, for example, is 300 / 6371000.785 ≈
        // 4.71e-5 rad north.
        point.lat = 46 * RAD_PER_DEG + i * STEP / 6371000.785;
        point.lon = 7 * RAD_PER_DEG;
        point.height = heights[i];
        point.time = i < times.size() ? times[i] : NONE;
        // The distance along is set directly rather than measured, so expected positions are exact
        // multiples of STEP.
        point.along = i * STEP;
        points.push_back(point);
    }
    return points;
}

TEST(SoundHeights, FillsGapsAndGlitchesFromTheNeighbours) {
    struct Case {
        const char* what;
        std::vector<double> recorded;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {"sound heights stay", {1000, 1010, 1030, 1020, 1040}, {1000, 1010, 1030, 1020, 1040}},
        {"a missing height is interpolated", {1000, NONE, 1040, 1060}, {1000, 1020, 1040, 1060}},
        {"missing at the ends: the nearest", {NONE, 1000, 1010, NONE}, {1000, 1000, 1010, 1010}},
        {"none at all: 0", {NONE, NONE, NONE}, {0, 0, 0}},
        {"+9000 m in a walk", {2000, 2010, 9000, 2030, 2040}, {2000, 2010, 2020, 2030, 2040}},
        {"-9000 m at the start", {-9000, 2000, 2010, 2020}, {2000, 2000, 2010, 2020}},
        {"two glitches side by side",
         {2000, 2010, 9000, 9000, 2040, 2050},
         {2000, 2010, 2020, 2030, 2040, 2050}},
        {"a steep climb is not a glitch (300 m per 100 m)",
         {1000, 1300, 1600, 1900, 2200},
         {1000, 1300, 1600, 1900, 2200}},
        {"a summit between two descents stays",
         {2700, 2850, 3000, 2850, 2700},
         {2700, 2850, 3000, 2850, 2700}},
        {"a flight at 11 km stays", {10950, 11000, 11050, 11100}, {10950, 11000, 11050, 11100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // With evenly spaced points, filling by index and filling by distance agree, so 1000,
        // NONE, 1040 gives 1020 either way.
        std::vector<double> got = sound_heights(track(c.recorded));
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.want[i], 1e-9) << i;
    }
}

TEST(TrackPositionAt, InterpolatesInTimeWithinReach) {
    const double t0 = 1720944605;
    // Times in file order with one missing and two points swapped in time (a logger's glitch).
    std::vector<TrackPoint> points =
        track({1000, 1100, 1200, 1300, 1400}, {t0, t0 + 60, NONE, t0 + 240, t0 + 180});
    const std::vector<double> heights = sound_heights(points);
    struct Case {
        const char* what;
        double time;
        std::optional<double> along; // metres; nothing: no position
        double height;
    };
    // Sorted by time, the points lie at 0, 100, 400 and 300 m, at t0, t0+60, t0+180 and t0+240. At
    // t0+210, halfway from 400 m (1400) to 300 m (1300), that gives 350 m and 1350. Outside the
    // span, the nearest end in time is held up to the reach of 600, given in the times' own units.
    const std::vector<Case> cases = {
        {"on a point", t0 + 60, 100, 1100},
        {"between two points", t0 + 30, 50, 1050},
        {"across the point without a time", t0 + 120, 250, 1250}, // 1/2 from t0+60 to t0+180
        {"times out of order are read sorted", t0 + 210, 350, 1350},
        {"before the start, within reach", t0 - 500, 0, 1000},
        {"after the end, within reach", t0 + 240 + 600, 300, 1300},
        {"beyond reach before", t0 - 601, std::nullopt, 0},
        {"beyond reach after", t0 + 240 + 601, std::nullopt, 0},
        {"no time", NONE, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto fix = track_position_at(points, heights, c.time, 600);
        ASSERT_EQ(fix.has_value(), c.along.has_value());
        if (!fix) continue;
        EXPECT_NEAR(fix->along, *c.along, 1e-6);
        EXPECT_NEAR(fix->height, c.height, 1e-6);
        EXPECT_NEAR(fix->lat, 46 * RAD_PER_DEG + *c.along / 6371000.785, 1e-12);
        EXPECT_NEAR(fix->lon, 7 * RAD_PER_DEG, 1e-15);
    }
    // A track without any times gives no position for any time.
    EXPECT_FALSE(track_position_at(track({1, 2}), heights, t0, 600)) << "no times at all";

    // The span runs from the earliest to the latest time, not in file order: last is t0+240 from
    // the fourth point, though the fifth comes later in the file.
    auto span = track_time_span(points);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->first, t0);
    EXPECT_EQ(span->last, t0 + 240);
    EXPECT_FALSE(track_time_span(track({1, 2})));
}

TEST(TrackPositionAt, TakesTheShortWayAcrossTheAntimeridian) {
    std::vector<TrackPoint> points = track({0, 0}, {0, 100});
    points[0].lon = 179.99 * RAD_PER_DEG;
    points[1].lon = -179.99 * RAD_PER_DEG;
    auto fix = track_position_at(points, {{0, 0}}, 50, 600);
    ASSERT_TRUE(fix);
    // The short way from 179.99° to -179.99° crosses ±180°, so halfway in time |lon| is π.
    // Averaging the raw values would give 0.
    EXPECT_NEAR(std::abs(fix->lon), PI, 1e-9);
}

TEST(NearestOnTrack, FindsTheNearestPlaceAndHowFarAlong) {
    const std::vector<TrackPoint> points = track({0, 0, 0, 0});
    const double lat0 = 46 * RAD_PER_DEG, lon0 = 7 * RAD_PER_DEG;
    // Offsets of a few hundred metres become angles on a flat local grid, and metres east are
    // widened by 1/cos(lat0).
    const double east = 1 / (6371000.785 * std::cos(lat0)); // radians of longitude per metre
    const double north = 1 / 6371000.785;
    struct Case {
        const char* what;
        double north_m, east_m;
        double distance, along;
    };
    // Before the start, 30 m south and 40 m east, the nearest place is the first point, 50 m away
    // (a 3-4-5 triangle). Beyond the end, the last point at 300 m is 100 m off.
    const std::vector<Case> cases = {
        {"on the first point", 0, 0, 0, 0},           {"beside a piece", 150, 40, 40, 150},
        {"beside the other side", 220, -25, 25, 220}, {"beyond the end", 400, 0, 100, 300},
        {"before the start", -30, 40, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto nearest = nearest_on_track(points, lat0 + c.north_m * north, lon0 + c.east_m * east);
        ASSERT_TRUE(nearest);
        EXPECT_NEAR(nearest->distance, c.distance, 0.01);
        EXPECT_NEAR(nearest->along, c.along, 0.01);
    }
    EXPECT_FALSE(nearest_on_track({}, lat0, lon0));
}

} // namespace
} // namespace tarnik
