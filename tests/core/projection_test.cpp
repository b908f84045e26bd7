/*
 * Checks the rectilinear and cylindrical projections: worked examples of get_coordinates, the
 * linear distortion term, the view angles, normalise_angle, and every analytic derivative of mac_x
 * and mac_y against finite differences. It also checks that alph_at_img_x inverts the projection
 * along the horizon, and that RectilinearCamera and rectilinear_direction agree with the
 * rectilinear projection and invert it. The two shared const projection objects serve every test.
 * The random tests use fixed seeds, so any failing sample repeats.
 */
#include "core/cylindrical.hpp"
#include "core/numbers.hpp"
#include "core/projection.hpp"
#include "core/rectilinear.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace tarnik;

namespace {

const ProjectionRectilinear rectilinear;
const ProjectionCylindrical cylindrical;

} // namespace

// With c_view 0 and scale 1000, rectilinear x is 1000·tan(alph) and cylindrical x is 1000·alph:
// 0.5 gives 500. Azimuth 3.3 lies past π, so the cylindrical projection puts it at 3.3 − 2π ≈
// −2.98, which is x ≈ −2983, left of centre rather than right.
TEST(Projection, WorkedExamples) {
    struct Case {
        const char* what;
        const Projection* projection;
        ViewParams view;
        double alph, elev, x, y;
    };
    ViewParams plain{.c_view = 0, .scale = 1000};
    ViewParams pitched = plain;
    // A pitch of 0.1 puts elevation 0.1 straight ahead, at (0, 0).
    pitched.c_pitch = 0.1;
    ViewParams rolled = plain;
    // A quarter-turn roll moves the horizontal offset 1000·tan(0.1) onto the y axis, where it
    // becomes −1000·tan(0.1).
    rolled.c_roll = PI / 2;
    const Case cases[] = {
        {"rectilinear tan", &rectilinear, plain, 0.1, 0, 1000 * std::tan(0.1), 0},
        {"pitched straight ahead", &rectilinear, pitched, 0, 0.1, 0, 0},
        {"roll quarter turn", &rectilinear, rolled, 0.1, 0, 0, -1000 * std::tan(0.1)},
        {"cylindrical azimuth", &cylindrical, plain, 0.5, 0, 500, 0},
        {"cylindrical elevation", &cylindrical, plain, 0, 0.1, 0, -1000 * std::tan(0.1)},
        {"cylindrical wraps to the left", &cylindrical, plain, 3.3, 0, 1000 * (3.3 - TWO_PI), 0},
    };
    for (const Case& c : cases) {
        auto [x, y] = c.projection->get_coordinates(c.alph, c.elev, c.view);
        // The tolerance is absolute, in pixels: 1e-9 against offsets of up to about 2983.
        EXPECT_NEAR(x, c.x, 1e-9) << c.what;
        EXPECT_NEAR(y, c.y, 1e-9) << c.what;
    }
    // A point above the pitched axis lies above the centre.
    EXPECT_LT(rectilinear.get_coordinates(0, 0.2, pitched).second, 0);
}

TEST(Projection, LinearDistortionScalesTheRadius) {
    // The expected image is the undistorted point scaled by 1 + k0·r, with r its radius over
    // scale. For example, alph 0.3 and elev 0 give ux ≈ 309.3, so r ≈ 0.309 and x ≈ 318.9.
    ViewParams v{.scale = 1000, .k0 = 0.1};
    ViewParams undistorted{.scale = 1000};
    for (double alph : {-0.4, 0.05, 0.3}) {
        for (double elev : {-0.2, 0.0, 0.15}) {
            auto [x, y] = rectilinear.get_coordinates(alph, elev, v);
            auto [ux, uy] = rectilinear.get_coordinates(alph, elev, undistorted);
            const double r = std::hypot(ux, uy) / 1000;
            EXPECT_NEAR(x, ux * (1 + 0.1 * r), 1e-9);
            EXPECT_NEAR(y, uy * (1 + 0.1 * r), 1e-9);
        }
    }
}

TEST(Projection, ViewAnglesAndUnfittableDistortion) {
    // EXPECT_EQ compares exactly, so the getters must return these literal doubles: about π/3 for
    // rectilinear and 2π, rounded to seven decimals, for cylindrical.
    EXPECT_EQ(rectilinear.get_view_angle(), 1.0471976);
    EXPECT_EQ(cylindrical.get_view_angle(), 6.2831853);
    // The cylindrical projection does not fit distortion, and it answers with NaN even for default
    // parameters.
    EXPECT_TRUE(std::isnan(cylindrical.mac_x_dk0(MacParams{})));
    EXPECT_TRUE(std::isnan(cylindrical.mac_y_dx0(MacParams{})));
}

TEST(Projection, NormaliseAngle) {
    // The results lie in (−π, π]: −π maps to π, and 1.5π maps to −0.5π. Multiples of a turn in
    // either direction are removed.
    const std::pair<double, double> cases[] = {
        {0, 0},           {PI, PI},          {-PI, PI},
        {3 * PI, PI},     {1.5 * PI, -0.5 * PI}, {-1.5 * PI, 0.5 * PI},
        {TWO_PI + 0.25, 0.25}, {-TWO_PI - 0.25, -0.25}};
    for (auto [delta, expected] : cases)
        EXPECT_NEAR(normalise_angle(delta), expected, 1e-12) << delta;
    EXPECT_TRUE(std::isnan(normalise_angle(INFINITY)));
    EXPECT_TRUE(std::isnan(normalise_angle(NAN)));
}

// Every analytic derivative of both projections against central finite differences.
TEST(Projection, DerivativesMatchFiniteDifferences) {
    using Getter = double (Projection::*)(const MacParams&) const;
    // Each row ties a MacParams field, reached through a member pointer, to its analytic x and y
    // getters. The step for scale is 1e-3 because scale runs from 800 to 6000. The distortion flag
    // marks the rows that only the rectilinear projection samples.
    struct Derivative {
        const char* name;
        double MacParams::*param;
        Getter dx, dy;
        double step;
        bool distortion;
    };
    const Derivative derivatives[] = {
        {"c_view", &MacParams::c_view, &Projection::mac_x_dc_view, &Projection::mac_y_dc_view, 1e-6, false},
        {"c_pitch", &MacParams::c_pitch, &Projection::mac_x_dc_pitch, &Projection::mac_y_dc_pitch, 1e-6, false},
        {"c_roll", &MacParams::c_roll, &Projection::mac_x_dc_roll, &Projection::mac_y_dc_roll, 1e-6, false},
        {"scale", &MacParams::scale, &Projection::mac_x_dscale, &Projection::mac_y_dscale, 1e-3, false},
        {"k0", &MacParams::k0, &Projection::mac_x_dk0, &Projection::mac_y_dk0, 1e-6, true},
        {"k1", &MacParams::k1, &Projection::mac_x_dk1, &Projection::mac_y_dk1, 1e-6, true},
        {"x0", &MacParams::x0, &Projection::mac_x_dx0, &Projection::mac_y_dx0, 1e-6, true},
    };
    std::mt19937_64 random(42);
    auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    for (const Projection* projection : {static_cast<const Projection*>(&rectilinear),
                                         static_cast<const Projection*>(&cylindrical)}) {
        // Only rectilinear gets nonzero k0, k1 and x0. The cylindrical projection keeps their
        // defaults and skips the distortion rows.
        const bool distorts = projection == &rectilinear;
        for (int sample = 0; sample < 500; ++sample) {
            MacParams p;
            p.c_view = uniform(-PI, PI);
            p.c_pitch = uniform(-0.3, 0.3);
            p.c_roll = uniform(-0.2, 0.2);
            p.scale = uniform(800, 6000);
            if (distorts) {
                p.k0 = uniform(-0.1, 0.1);
                p.k1 = uniform(-0.1, 0.1);
                p.x0 = uniform(-0.05, 0.05);
            }
            // The point's azimuth stays put while c_view moves, as in the fit.
            p.alph = p.c_view + uniform(-0.6, 0.6);
            p.elev = uniform(-0.2, 0.3);
            for (const Derivative& d : derivatives) {
                if (d.distortion && !distorts) continue;
                MacParams plus = p, minus = p;
                // Only the one field is nudged by ±step. The central difference (f(p+h) − f(p−h))
                // / 2h then has an error of order h².
                plus.*d.param += d.step;
                minus.*d.param -= d.step;
                const double fx = (projection->mac_x(plus) - projection->mac_x(minus)) / (2 * d.step);
                const double fy = (projection->mac_y(plus) - projection->mac_y(minus)) / (2 * d.step);
                // The tolerance is 1e-5 relative with a floor of 1e-5: for fx = 2000 it is about
                // 0.02.
                EXPECT_NEAR((projection->*d.dx)(p), fx, 1e-5 * (1 + std::abs(fx)))
                    << d.name << " x, sample " << sample;
                EXPECT_NEAR((projection->*d.dy)(p), fy, 1e-5 * (1 + std::abs(fy)))
                    << d.name << " y, sample " << sample;
            }
        }
    }
}

TEST(Projection, DerivativesStayFiniteOnTheDistortionCentre) {
    // Only scale and the distortion terms are set; the test name places this point on the
    // distortion centre. There the four getters must still return finite values.
    MacParams p{.scale = 2000, .k0 = 0.05, .k1 = 0.01};
    for (auto getter : {&Projection::mac_x_dc_view, &Projection::mac_y_dc_pitch,
                        &Projection::mac_x_dx0, &Projection::mac_y_dc_roll}) {
        EXPECT_TRUE(std::isfinite((rectilinear.*getter)(p)));
    }
}

TEST(Projection, AlphAtImgXInvertsAlongTheHorizon) {
    for (bool is_cylindrical : {false, true}) {
        const Projection& projection = projection_for(
            is_cylindrical ? ProjectionType::Cylindrical : ProjectionType::Rectilinear);
        ViewParams v{.c_view = 2.0, .scale = 3000, .c_pitch = 0.05, .c_roll = 0.01};
        // Distortion is set only for rectilinear, since the cylindrical projection does not fit
        // it.
        if (!is_cylindrical) v.k0 = 0.02;
        for (double offset : {-0.5, -0.1, 0.0, 0.2, 0.6}) {
            // The test projects a point on the horizon (elevation 0) to x, and alph_at_img_x must
            // recover its azimuth to within 1e-8.
            const double x = projection.get_coordinates(v.c_view + offset, 0, v).first;
            EXPECT_NEAR(alph_at_img_x(is_cylindrical, projection, v, x, v.c_view),
                        v.c_view + offset, 1e-8)
                << is_cylindrical << " " << offset;
        }
    }
}

TEST(Projection, RectilinearCameraAgreesWithTheProjectionAndInvertsIt) {
    // The four views put c_view beyond π and below zero, give pitches up to ±0.4 and scales from
    // 900 to 8000, and end with all three distortion terms set.
    const ViewParams views[] = {
        {.c_view = 0.3, .scale = 2500},
        {.c_view = 4.0, .scale = 900, .c_pitch = 0.4, .c_roll = -0.15},
        {.c_view = -2.5, .scale = 8000, .c_pitch = -0.3, .c_roll = 0.17},
        {.c_view = 1.0,
         .scale = 3000,
         .c_pitch = 0.1,
         .c_roll = 0.05,
         .k0 = -0.03,
         .k1 = 0.02,
         .x0 = 0.01},
    };
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> across(-0.6, 0.6);
    for (const ViewParams& v : views) {
        for (int i = 0; i < 50; ++i) {
            // A direction within about ±34° of the optical axis.
            const double azimuth = v.c_view + across(random);
            // The elevation spread is 0.6 × ±0.6, which is ±0.36 rad around the pitch.
            const double elevation = v.c_pitch + across(random) * 0.6;
            const auto [x, y] = rectilinear.get_coordinates(azimuth, elevation, v);
            const Direction d = unit_direction(azimuth, elevation);
            const auto [camera_x, camera_y] = RectilinearCamera(v).image_of(d.east, d.north, d.up);
            // The tolerance grows with scale: at scale 2500 it is 2.5e-6 pixels.
            EXPECT_NEAR(camera_x, x, 1e-9 * v.scale);
            EXPECT_NEAR(camera_y, y, 1e-9 * v.scale);
            const auto [a, e] = rectilinear_direction(v, x, y);
            // The azimuth is compared after normalise_angle, since it may come back a whole turn
            // away. The check on the next line then requires it within π of c_view: for c_view 4.0
            // that means between 0.86 and 7.14.
            EXPECT_NEAR(normalise_angle(a - azimuth), 0, 1e-9) << v.c_view << " " << i;
            EXPECT_NEAR(e, elevation, 1e-9) << v.c_view << " " << i;
            EXPECT_LE(std::abs(a - v.c_view), PI);
        }
    }
}
