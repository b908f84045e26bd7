/*
 * Tests the least-squares camera fit. The tests cover how FitData maps a parameter vector onto
 * ViewParams for a given count, its residuals and cost, lsq recovering known cameras under
 * rectilinear and cylindrical projections, its handling of degenerate inputs, and the fit log.
 * exact_points projects chosen directions through a known camera. A correct fit therefore ends
 * with near-zero cost at that camera.
 */
#include "core/lsq.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <tuple>

namespace tarnik {
namespace {

// Fit points seen by `truth` at their exact projected positions.
std::vector<Hill> exact_points(const Projection& projection, const ViewParams& truth,
                               std::initializer_list<std::pair<double, double>> directions) {
    std::vector<Hill> points;
    for (auto [alph, elev] : directions) {
        Hill h;
        h.alph = alph;
        h.elev = elev;
        // The marked position is the exact projection, with no noise, so any residual left after
        // fitting comes from the fit itself.
        std::tie(h.x, h.y) = projection.get_coordinates(alph, elev, truth);
        points.push_back(h);
    }
    return points;
}

// Indices 0 to n - 1, so every point takes part in the fit.
std::vector<std::size_t> all_indices(std::size_t n) {
    std::vector<std::size_t> indices(n);
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    return indices;
}

// The vector's order is c_view, c_pitch, c_roll, scale, k0, k1, x0, which differs from ViewParams'
// own field order, where scale comes second. With n = 2, x[1] = 30 lands in c_pitch, and scale
// keeps 2 from data.params. Entries from n onward are ignored.
TEST(FitData, ParamsFromXFreesTheLeadingEntriesOnly) {
    FitData data;
    data.params = ViewParams{1, 2, 3, 4, 5, 6, 7};
    const FitVector x = {10, 30, 40, 20, 50, 60, 70};
    ViewParams two = data.params_from_x(x, 2);
    EXPECT_EQ(two.c_view, 10);
    EXPECT_EQ(two.c_pitch, 30);
    EXPECT_EQ(two.c_roll, 4);
    EXPECT_EQ(two.scale, 2);
    ViewParams four = data.params_from_x(x, 4);
    EXPECT_EQ(four.c_roll, 40);
    EXPECT_EQ(four.scale, 20);
    EXPECT_EQ(four.k0, 5);
    ViewParams seven = data.params_from_x(x, 7);
    EXPECT_EQ(seven.k0, 50);
    EXPECT_EQ(seven.k1, 60);
    EXPECT_EQ(seven.x0, 70);
}

TEST(FitData, ResidualsAreProjectedMinusMarkedInIndexOrder) {
    const Projection& rectilinear = projection_for(ProjectionType::Rectilinear);
    ViewParams view;
    view.scale = 1000;
    std::vector<Hill> points = exact_points(rectilinear, view, {{0.1, 0.0}, {-0.2, 0.05}});
    points[0].x += 3;
    points[1].y -= 4;
    // Residuals follow this order, not point order: r[0] and r[1] belong to point 1, and r[2] and
    // r[3] to point 0.
    const std::size_t order[] = {1, 0};
    FitData data{&rectilinear, points, order, view, 1};
    std::vector<double> r(4);
    // Residuals are projected minus marked: point 1's y was lowered by 4, giving +4, and point 0's
    // x was raised by 3, giving -3. The cost is half the sum of squares: (16 + 9) / 2 = 12.5.
    double cost = data.residuals({0, 0, 0, 1000, 0, 0, 0}, 4, r);
    EXPECT_NEAR(r[0], 0, 1e-9);
    EXPECT_NEAR(r[1], 4, 1e-9);
    EXPECT_NEAR(r[2], -3, 1e-9);
    EXPECT_NEAR(r[3], 0, 1e-9);
    EXPECT_NEAR(cost, 12.5, 1e-9);
}

// Each mode recovers the camera that produced exact fit points and leaves the other fields alone.
TEST(Lsq, EachModeRecoversAKnownCamera) {
    const Projection& rectilinear = projection_for(ProjectionType::Rectilinear);
    ViewParams truth{4.6, 4200, 0.03, -0.02, 0.04, -0.03, 0.02};
    std::vector<Hill> points = exact_points(rectilinear, truth,
                                            {{4.2, 0.05},
                                             {4.35, 0.09},
                                             {4.5, 0.02},
                                             {4.62, 0.11},
                                             {4.75, 0.04},
                                             {4.9, 0.07},
                                             {5.0, 0.0},
                                             {4.3, -0.01},
                                             {4.8, 0.13}});
    std::vector<std::size_t> indices = all_indices(points.size());

    struct Case {
        int mode;
        ViewParams start;
    };
    // Mode 0 starts with only view and pitch wrong. Mode 1 also starts with roll and scale wrong,
    // and mode 2 also with the distortion zeroed. The checks below show which fields each mode may
    // move.
    ViewParams near = truth;
    near.c_view += 0.05;
    near.c_pitch -= 0.02;
    ViewParams four = near;
    four.c_roll = 0;
    four.scale = 3900;
    ViewParams seven = four;
    seven.k0 = seven.k1 = seven.x0 = 0;
    for (const Case& c : {Case{0, near}, Case{1, four}, Case{2, seven}}) {
        ViewParams p = c.start;
        double cost = lsq(rectilinear, points, indices, p, c.mode);
        SCOPED_TRACE(c.mode);
        // Exact points allow a cost near zero only at the true camera.
        EXPECT_LT(cost, 1e-12);
        EXPECT_NEAR(p.c_view, truth.c_view, 1e-8);
        EXPECT_NEAR(p.c_pitch, truth.c_pitch, 1e-8);
        if (c.mode >= 1) {
            EXPECT_NEAR(p.c_roll, truth.c_roll, 1e-8);
            // Scale is in the thousands, so it gets a looser absolute tolerance than the angles.
            EXPECT_NEAR(p.scale, truth.scale, 1e-5);
        } else {
            EXPECT_EQ(p.c_roll, c.start.c_roll);
            EXPECT_EQ(p.scale, c.start.scale);
        }
        if (c.mode == 2) {
            EXPECT_NEAR(p.k0, truth.k0, 1e-7);
            EXPECT_NEAR(p.k1, truth.k1, 1e-7);
            EXPECT_NEAR(p.x0, truth.x0, 1e-8);
        } else {
            EXPECT_EQ(p.k0, c.start.k0);
            EXPECT_EQ(p.k1, c.start.k1);
            EXPECT_EQ(p.x0, c.start.x0);
        }
    }
}

TEST(Lsq, CylindricalFitRecoversACamera) {
    const Projection& cylindrical = projection_for(ProjectionType::Cylindrical);
    ViewParams truth{0.3, 1500, 0.02, 0.01, 0, 0, 0};
    // The azimuths straddle 2π: 5.5 and 6.1 lie just below it, and 0.4 to 1.9 lie above 0, around
    // a view direction of 0.3.
    std::vector<Hill> points = exact_points(
        cylindrical, truth, {{5.5, 0.03}, {6.1, 0.08}, {0.4, 0.01}, {1.2, 0.06}, {1.9, -0.02}});
    ViewParams p = truth;
    p.c_view = 0.1;
    p.c_pitch = 0;
    p.c_roll = 0;
    p.scale = 1300;
    double cost = lsq(cylindrical, points, all_indices(points.size()), p, 1);
    EXPECT_LT(cost, 1e-12);
    EXPECT_NEAR(p.c_view, truth.c_view, 1e-9);
    EXPECT_NEAR(p.c_pitch, truth.c_pitch, 1e-9);
    EXPECT_NEAR(p.c_roll, truth.c_roll, 1e-9);
    EXPECT_NEAR(p.scale, truth.scale, 1e-6);
}

// A cost that is not finite from the start is returned as it is and moves nothing; no points
// at all leave the parameters as they were with cost 0.
TEST(Lsq, DegenerateInputsLeaveTheParameters) {
    const Projection& rectilinear = projection_for(ProjectionType::Rectilinear);
    std::vector<Hill> points(2);
    points[0].alph = 0.1;
    // A NaN azimuth makes the starting cost NaN, which lsq returns without moving p.
    points[1].alph = std::nan("");
    ViewParams p;
    ViewParams start = p;
    const std::size_t both[] = {0, 1};
    EXPECT_TRUE(std::isnan(lsq(rectilinear, points, both, p, 1)));
    EXPECT_EQ(p.c_view, start.c_view);
    EXPECT_EQ(p.scale, start.scale);

    // An empty index list gives cost 0 and leaves p alone even in mode 2.
    EXPECT_EQ(lsq(rectilinear, points, {}, p, 2), 0.0);
    EXPECT_EQ(p.c_view, start.c_view);
    EXPECT_EQ(p.k1, start.k1);
}

TEST(FitLog, KeepsTheFirst400LinesAndEmptiesOnTake) {
    // Empties whatever earlier tests left in the log.
    take_flog();
    for (int i = 0; i < 450; ++i)
        flog("line " + std::to_string(i));
    std::vector<std::string> lines = take_flog();
    // 450 lines are written and 400 come back; the log keeps the first lines and drops the later
    // ones.
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines.front(), "line 0");
    EXPECT_EQ(lines.back(), "line 399");
    EXPECT_TRUE(take_flog().empty());
}

} // namespace
} // namespace tarnik
