/*
 * Tests the panorama core on small hand-built scenes and on the shipped peak list. It covers the
 * geodesy helpers, azimuth and distance updates, the close and visible selections, the hiding
 * pass, the automatic ratio search and temporary track points. Scenes start from a fixed
 * viewpoint, and hills come from the hill_at fixture. update_angles runs first because it fills
 * the sorted, close and visible index lists that later calls and the assertions read. The hiding
 * tests run mark_hidden and a plain reference loop on the same panorama and require identical
 * HIDDEN bits.
 */
#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/hiding_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>

using namespace tarnik;
using tarnik::testing::hill_at;

namespace {

// A viewpoint at 46.5° N, 8.0° E and 1500 m; latitude and longitude are stored in radians.
Panorama alpine_viewpoint() {
    Panorama pano;
    pano.view_lat = 46.5 * RAD_PER_DEG;
    pano.view_lon = 8.0 * RAD_PER_DEG;
    pano.view_height = 1500;
    return pano;
}

// A linear search is enough for the few entries these tests put in a list.
bool in(const std::vector<std::size_t>& list, std::size_t index) {
    return std::find(list.begin(), list.end(), index) != list.end();
}

// Keeps only the HIDDEN bit, in close order, so a mark_hidden run and a reference run can be
// compared entry by entry whatever other flags the hills carry.
std::vector<std::uint32_t> hidden_flags(const Panorama& pano) {
    std::vector<std::uint32_t> flags;
    for (std::size_t index : pano.close) flags.push_back(pano.hills[index].flags & HIDDEN);
    return flags;
}

} // namespace

TEST(Geometry, RadiusAtLatitudeAndLineOfSight) {
    // The WGS 84 equatorial radius at latitude 0, then the polar radius just short of the pole.
    EXPECT_NEAR(radius_at_latitude(0), 6378137.0, 1e-6);
    EXPECT_NEAR(radius_at_latitude(PI / 2 - 1e-9), 6356752.315, 1e-3);
    Panorama pano = alpine_viewpoint();
    // hill_at takes an azimuth in radians, then a surface distance and a height in metres, as the
    // next test's checks show.
    Hill hill = hill_at(pano, 1.0, 20000, 2000);
    pano.hills = {hill};
    update_angles(pano);
    // The 500 m rise from viewpoint to hill lengthens a 20 km sight line by only about 6 m, so a
    // 30 m tolerance holds.
    EXPECT_NEAR(line_of_sight_distance(pano, pano.hills[0]), 20000, 30);
}

TEST(Panorama, AnglesAndSortOrder) {
    Panorama pano = alpine_viewpoint();
    for (double azimuth : {0.3, 5.0, 1.5, 3.0})
        pano.hills.push_back(hill_at(pano, azimuth, 10000, 3000));
    update_angles(pano);
    // update_angles recomputes the azimuth from the hill's position to within 1e-9 of what hill_at
    // was given, and stores dist as an angle: surface metres divided by MEAN_EARTH_RADIUS.
    EXPECT_NEAR(pano.hills[0].alph, 0.3, 1e-9);
    EXPECT_NEAR(pano.hills[1].alph, 5.0, 1e-9);
    EXPECT_NEAR(pano.hills[0].dist * MEAN_EARTH_RADIUS, 10000, 1e-6);
    // sorted runs by decreasing azimuth: 5.0 (index 1), 3.0 (3), 1.5 (2), 0.3 (0).
    EXPECT_EQ(pano.sorted, (std::vector<std::size_t>{1, 3, 2, 0}));
    // Each hill is 3000 m high at 10 km, a height-to-distance ratio of 0.3, so all are close and
    // close keeps the sorted order.
    EXPECT_EQ(pano.close, pano.sorted);
}

TEST(Panorama, HillAtTheViewpoint) {
    Panorama pano = alpine_viewpoint();
    // A hill exactly at the viewpoint has no defined azimuth; update_angles leaves its preset alph
    // of 1.25 and sets dist to 0.
    Hill here;
    here.lat = pano.view_lat;
    here.lon = pano.view_lon;
    here.height = 4000;
    here.alph = 1.25;
    pano.hills = {here, here};
    pano.hills[1].flags = TRACK_POINT;
    update_angles(pano);
    EXPECT_EQ(pano.hills[0].alph, 1.25);
    EXPECT_EQ(pano.hills[0].dist, 0);
    // At zero distance an ordinary hill is left out of close, while an identical track point is
    // kept.
    EXPECT_FALSE(in(pano.close, 0));
    EXPECT_TRUE(in(pano.close, 1));
}

TEST(Panorama, CloseAtTheHeightToDistanceRatio) {
    Panorama pano = alpine_viewpoint();
    // With a ratio of 0.07, the value the last AutoVisibility case leaves unchanged, 2000 m at 20
    // km gives 0.1 and passes, while 2000 m at 30 km gives about 0.067 and fails.
    pano.hills = {hill_at(pano, 0.2, 20000, 2000), hill_at(pano, 0.2, 30000, 2000)};
    update_angles(pano);
    EXPECT_TRUE(in(pano.close, 0));
    EXPECT_FALSE(in(pano.close, 1));
}

TEST(Panorama, NothingVisibleFromTheDefaultViewpoint) {
    // This panorama is only default-constructed and loaded, never given a viewpoint; the test
    // requires both selections to stay empty while more than 9000 hills are read.
    Panorama pano;
    load_data_from_bytes(pano, tarnik::testing::shipped_peak_list());
    EXPECT_GT(pano.hills.size(), 9000u);
    EXPECT_TRUE(pano.close.empty());
    EXPECT_TRUE(pano.visible.empty());
}

TEST(Panorama, FieldOfViewBounds) {
    Panorama pano = alpine_viewpoint();
    // Under the default projection, the view ends at 60° inclusive on this side; 60.001° is
    // already outside.
    const double sixty = 60 * RAD_PER_DEG;
    pano.hills = {hill_at(pano, sixty, 10000, 3000), hill_at(pano, 60.001 * RAD_PER_DEG, 10000, 3000),
                  hill_at(pano, PI, 10000, 3000)};
    update_angles(pano);
    EXPECT_TRUE(in(pano.visible, 0));
    EXPECT_FALSE(in(pano.visible, 1));
    // Leaving the view clears the VISIBLE flag as well as dropping the index from visible.
    EXPECT_FALSE(pano.hills[1].flags & VISIBLE);

    // set_projection recomputes visible by itself; the cylindrical projection takes in all three
    // hills, including the one behind at π.
    set_projection(pano, ProjectionType::Cylindrical);
    EXPECT_EQ(pano.visible.size(), 3u);
    // 0.5 rad excludes all three hills, the nearest lying near 1.047 rad; 1.1 rad admits the two
    // near 60° but not the one at π.
    pano.max_view_angle = 0.5;
    update_visible_mountains(pano);
    EXPECT_TRUE(pano.visible.empty());
    pano.max_view_angle = 1.1;
    update_visible_mountains(pano);
    EXPECT_EQ(pano.visible.size(), 2u);
}

TEST(Panorama, ExcludedHillsKeepTheirPositions) {
    Panorama pano = alpine_viewpoint();
    pano.hills = {hill_at(pano, 0.1, 10000, 3000), hill_at(pano, -0.1, 10000, 3000)};
    update_angles(pano);
    // Positions are recorded before the view changes so the next calls can be compared against
    // them.
    const double x0 = pano.hills[0].x, x1 = pano.hills[1].x;
    // Changing c_view shifts screen positions, so a hill whose x stays put was left out of the
    // update.
    pano.params.c_view = 0.05;
    const std::size_t marked[] = {1};
    // Indices passed to update_visible_mountains keep their old x (here hill 1), while hill 0 is
    // moved.
    update_visible_mountains(pano, marked);
    EXPECT_NE(pano.hills[0].x, x0);
    EXPECT_EQ(pano.hills[1].x, x1);
    pano.params.scale = 1000;
    // update_coordinates takes no exclusions, so the new scale moves hill 1 too.
    update_coordinates(pano);
    EXPECT_NE(pano.hills[1].x, x1);
}

TEST(Hiding, PairRules) {
    struct Case {
        const char* what;
        double a_alph, a_elev, a_dist, b_alph, b_elev, b_dist;
        bool hidden;
    };
    const double deg = RAD_PER_DEG;
    // The rows bracket the slope rule. Elevation rises of 0.04 over 0.01 rad and 2.0 over π/2 hide
    // the farther hill; 0.04 over 0.1 rad and 1.5 over π/2 do not. Neither does a hider that is
    // farther, nor one 91° away with the tested hill at the larger azimuth.
    const Case cases[] = {
        {"same azimuth, nearer one higher", 1.0, 0.01, 0.002, 1.0, 0.05, 0.001, true},
        {"same azimuth, same elevation", 1.0, 0.03, 0.002, 1.0, 0.03, 0.001, false},
        {"steep and near", 1.0, 0.01, 0.002, 1.01, 0.05, 0.001, true},
        {"gentle slope", 1.0, 0.01, 0.002, 1.1, 0.05, 0.001, false},
        {"nearer one is farther", 1.0, 0.01, 0.001, 1.0, 0.05, 0.002, false},
        // b at 100°, a 10° farther clockwise... anticlockwise by 90°: not skipped by the right angle.
        {"minus ninety, steep", 10 * deg, 0.0, 0.002, 100 * deg, 2.0, 0.001, true},
        {"minus ninety, gentle", 10 * deg, 0.0, 0.002, 100 * deg, 1.5, 0.001, false},
        {"beyond a right angle clockwise", 100 * deg, 0.0, 0.002, 9 * deg, 2.0, 0.001, false},
    };
    for (const Case& c : cases) {
        Panorama pano;
        // Hill 0 is always the one tested for hiding and hill 1 the possible hider; dist is an
        // angle, so the smaller value is the nearer hill.
        pano.hills.resize(2);
        pano.hills[0].alph = c.a_alph;
        pano.hills[0].elev = c.a_elev;
        pano.hills[0].dist = c.a_dist;
        pano.hills[1].alph = c.b_alph;
        pano.hills[1].elev = c.b_elev;
        pano.hills[1].dist = c.b_dist;
        // close must be in decreasing azimuth, the order update_angles produces; at equal azimuth
        // hill 0 comes first.
        pano.close = c.a_alph >= c.b_alph ? std::vector<std::size_t>{0, 1}
                                         : std::vector<std::size_t>{1, 0};
        mark_hidden(pano);
        EXPECT_EQ(bool(pano.hills[0].flags & HIDDEN), c.hidden) << c.what;
        tarnik::testing::mark_hidden_reference(pano);
        EXPECT_EQ(bool(pano.hills[0].flags & HIDDEN), c.hidden) << c.what << " (reference)";
    }
}

TEST(Hiding, DuplicatesAndTrackPointsNeverHide) {
    Panorama pano;
    // Hill 0 lies farther away than two higher hills at the same azimuth, one a DUPLICATE and one
    // a TRACK_POINT; neither may hide it.
    pano.hills.resize(3);
    for (Hill& hill : pano.hills) {
        hill.alph = 1.0;
        hill.dist = 0.001;
    }
    pano.hills[0].dist = 0.002;
    pano.hills[1].elev = 0.1;
    pano.hills[1].flags = DUPLICATE;
    pano.hills[2].elev = 0.1;
    pano.hills[2].flags = TRACK_POINT;
    pano.close = {0, 1, 2};
    mark_hidden(pano);
    EXPECT_FALSE(pano.hills[0].flags & HIDDEN);
    // A track point itself can be hidden.
    pano.hills[2].elev = -0.1;
    // Clearing hill 1's DUPLICATE flag makes it a hider again; it stands 0.2 above the lowered
    // track point at the same azimuth and distance.
    pano.hills[1].flags = 0;
    mark_hidden(pano);
    EXPECT_TRUE(pano.hills[2].flags & HIDDEN);
}

// The windowed hiding rule against every pair compared, on random hills with ties, duplicates,
// track points and values that are not numbers, for several thresholds.
TEST(Hiding, WindowedRuleMatchesThePlainLoopOnRandomHills) {
    // A fixed seed, so any failing round repeats exactly.
    std::mt19937_64 random(7);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    for (int round = 0; round < 40; ++round) {
        Panorama pano;
        // Between 50 and 449 hills per round.
        const std::size_t n = 50 + random() % 400;
        pano.hills.resize(n);
        for (Hill& hill : pano.hills) {
            // One azimuth in five is rounded to a quarter radian, so many hills tie in azimuth.
            hill.alph = random() % 5 == 0 ? std::round(uniform(0, TWO_PI) * 4) / 4 : uniform(0, TWO_PI);
            hill.elev = uniform(-0.1, 0.3);
            hill.dist = uniform(0.0001, 0.01);
            // Out of 20 outcomes, one each gives a duplicate, a track point, a NaN elevation or a
            // track point with a NaN azimuth; the rest stay plain.
            const auto kind = random() % 20;
            if (kind == 0) hill.flags = DUPLICATE;
            if (kind == 1) hill.flags = TRACK_POINT;
            if (kind == 2) hill.elev = NAN;
            if (kind == 3) hill.flags = TRACK_POINT, hill.alph = NAN;
        }
        // Across the 40 rounds the threshold cycles through five values, including zero and a
        // negative one.
        pano.hide_threshold = std::array{1.2, 0.3, 5.0, 0.0, -1.0}[round % 5];
        pano.close.resize(n);
        std::iota(pano.close.begin(), pano.close.end(), std::size_t{0});
        // Sorts by decreasing azimuth with NaN azimuths last. NaN against NaN compares false both
        // ways, so the comparator stays a valid ordering, and the stable sort keeps index order
        // among ties.
        std::stable_sort(pano.close.begin(), pano.close.end(), [&](std::size_t a, std::size_t b) {
            const double x = pano.hills[a].alph, y = pano.hills[b].alph;
            if (std::isnan(x)) return false;
            if (std::isnan(y)) return true;
            return x > y;
        });
        mark_hidden(pano);
        auto fast = hidden_flags(pano);
        tarnik::testing::mark_hidden_reference(pano);
        EXPECT_EQ(fast, hidden_flags(pano)) << "round " << round;
    }
}

TEST(Hiding, WindowedRuleMatchesThePlainLoopOnTheShippedList) {
    const double viewpoints[][3] = {
        {45.9833, 7.7846, 3089}, // Gornergrat
        {46.5475, 7.9853, 3466}, // Jungfraujoch
        {47.2493, 9.3433, 2502}, // Säntis
        {46.3783, 13.8369, 2864}, // Triglav
        {46.0207, 7.7491, 1608}, // Zermatt
    };
    Panorama pano;
    load_data_from_bytes(pano, tarnik::testing::shipped_peak_list());
    // Hills are loaded once; only the viewpoint and the ratio change between runs.
    for (const auto& v : viewpoints) {
        pano.view_lat = v[0] * RAD_PER_DEG;
        pano.view_lon = v[1] * RAD_PER_DEG;
        pano.view_height = v[2];
        // A smaller ratio admits more hills into close, so each viewpoint is tried with three
        // sizes of input.
        for (double ratio : {0.01, 0.03, 0.07}) {
            pano.height_dist_ratio = ratio;
            update_angles(pano);
            ASSERT_FALSE(pano.close.empty());
            // There is no explicit mark_hidden call here: the test expects update_angles to have
            // already set the HIDDEN bits read now.
            auto fast = hidden_flags(pano);
            // hidden_flags masks to HIDDEN, so counting entries equal to it counts hidden hills.
            const std::size_t hidden = static_cast<std::size_t>(std::count(fast.begin(), fast.end(), HIDDEN));
            EXPECT_GT(hidden, 0u) << v[0] << " " << ratio;
            tarnik::testing::mark_hidden_reference(pano);
            EXPECT_EQ(fast, hidden_flags(pano)) << v[0] << "," << v[1] << " ratio " << ratio;
        }
    }
}

TEST(AutoVisibility, StopsOrBisects) {
    // Five close hills in view at 0.07 and still five at 0.01: the ratio stays at 0.01.
    Panorama few = alpine_viewpoint();
    // All five hills have a ratio of 0.3, so every tried ratio keeps the same five, fewer than 12.
    for (int i = 0; i < 5; ++i) few.hills.push_back(hill_at(few, 0.1 * i, 10000, 3000));
    update_angles(few);
    auto_visibility(few);
    EXPECT_EQ(few.height_dist_ratio, 0.01);
    EXPECT_EQ(few.visible.size(), 5u);

    // Two hundred hills of graded heights, 30 km away: the largest tried ratio that keeps at
    // least 12 of them.
    Panorama many = alpine_viewpoint();
    for (int i = 0; i < 200; ++i)
        many.hills.push_back(hill_at(many, 0.004 * i - 0.4, 30000, 100 + 10.0 * i));
    update_angles(many);
    auto_visibility(many);
    EXPECT_GT(many.height_dist_ratio, 0.06);
    EXPECT_GE(many.visible.size(), 12u);
    // One more bisection step up would have shown fewer than 12.
    Panorama probe = many;
    probe.height_dist_ratio = many.height_dist_ratio + 0.0015;
    // update_close_mountains rebuilds close and visible from the new ratio using the copied
    // angles, without a new update_angles.
    update_close_mountains(probe);
    EXPECT_LT(probe.visible.size(), 12u);

    // Already between 12 and 60: unchanged.
    Panorama enough = alpine_viewpoint();
    // Twenty 3000 m hills at 10 km.
    for (int i = 0; i < 20; ++i) enough.hills.push_back(hill_at(enough, 0.02 * i, 10000, 3000));
    update_angles(enough);
    auto_visibility(enough);
    EXPECT_EQ(enough.height_dist_ratio, 0.07);
}

TEST(Panorama, TrackPointsComeAndGo) {
    Panorama pano = alpine_viewpoint();
    // One ordinary hill with its angles already computed gives add_hills a populated panorama to
    // extend.
    pano.hills = {hill_at(pano, 0.1, 10000, 3000)};
    update_angles(pano);
    Hill point = hill_at(pano, 0.2, 3000, 1200, "track");
    point.flags = TRACK_POINT;
    const Hill points[] = {point};
    // add_hills appends the point after the existing hill, at index 1, and updates close itself.
    add_hills(pano, points);
    ASSERT_EQ(pano.hills.size(), 2u);
    EXPECT_TRUE(in(pano.close, 1)); // track points are always close
    // remove_hills drops the track point but clears all three index lists, even for the hill that
    // stays, so update_angles must run again before any list is read.
    remove_hills(pano);
    EXPECT_EQ(pano.hills.size(), 1u);
    EXPECT_TRUE(pano.sorted.empty());
    EXPECT_TRUE(pano.close.empty());
    EXPECT_TRUE(pano.visible.empty());
}
