/*
 * Checks run_fit, which fits a panorama's view to markers placed on summits: heading, pitch, roll,
 * scale and, when allowed, distortion k0, k1 and x0. It writes the result into panorama.params and
 * returns UI values, a fit_info line and console lines. The recovery cases start from a perturbed
 * camera and check that a known one comes back. The failure cases check each rejection message and
 * that nothing in the panorama or UI changes. The remaining cases cover empty and single-marker
 * input, cylindrical ordering, when distortion is fitted, and the sign of the reported azimuth.
 */
#include "interface/logic/fit.hpp"

#include "core/numbers.hpp"
#include "tests/support/alpine_scene.hpp"
#include "tests/support/view_expect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>

namespace tarnik {
namespace {

// The image size passed to run_fit for the hand-made peaks and for two of the recovery cases.
constexpr std::uint32_t WIDTH = 6000;
constexpr std::uint32_t HEIGHT = 4000;

double deg(double radians) {
    return radians / RAD_PER_DEG;
}

void expect_same_ui(const UiParams& a, const UiParams& b) {
    EXPECT_EQ(a.latitude, b.latitude);
    EXPECT_EQ(a.longitude, b.longitude);
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.azimuth, b.azimuth);
    EXPECT_EQ(a.focal_35mm, b.focal_35mm);
    EXPECT_EQ(a.pitch, b.pitch);
    EXPECT_EQ(a.roll, b.roll);
    EXPECT_EQ(a.visibility, b.visibility);
    EXPECT_EQ(a.label_size, b.label_size);
}

// The console line that starts with `prefix` (after the two-space indent), or an empty text.
std::string console_line(const FitOutcome& out, const std::string& prefix) {
    for (const auto& line : out.console)
        if (line.rfind("  " + prefix, 0) == 0) return line.substr(2);
    return {};
}

double final_rms(const FitOutcome& out) {
    std::string line = console_line(out, "final rms=");
    if (line.empty()) return NAN;
    // "final rms=" is 10 characters long; std::stod parses the number and stops at the following
    // "px". A missing line gives NaN, which fails every comparison.
    return std::stod(line.substr(10));
}

// --- Recovering a known camera from real summits ---------------------------------------------

struct RecoveryCase {
    const char* name;
    ProjectionType type;
    ViewParams truth;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t markers;
    bool fit_distortion;
};

// Gives each parameterised case a readable name in gtest output.
void PrintTo(const RecoveryCase& c, std::ostream* os) {
    *os << c.name;
}

class FitRecovery : public ::testing::TestWithParam<RecoveryCase> {};

// The markers sit where the true camera puts the summits, plus Gaussian noise of 1 px; the fit
// starts 10° off in heading, level, and with the scale a 35 mm focal length from EXIF would give.
TEST_P(FitRecovery, RecoversTheCameraFromNoisyMarkers) {
    const RecoveryCase& c = GetParam();
    Panorama panorama = testing::gornergrat_panorama(c.type, c.truth);
    std::vector<std::size_t> summits =
        testing::spread_summits(panorama, c.width, c.height, c.markers);
    ASSERT_EQ(summits.size(), c.markers);

    // A fixed seed keeps the noise, and so the fit, identical on every run.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<Marker> markers;
    for (std::size_t i : summits) {
        const Hill& h = panorama.hills[i];
        markers.push_back({h.x + noise(rng), h.y + noise(rng), i});
    }

    panorama.params.c_view = c.truth.c_view + 10 * RAD_PER_DEG;
    panorama.params.c_pitch = 0;
    panorama.params.c_roll = 0;
    // Rounds the 35 mm focal length, scale · 36 / width, to a whole millimetre and converts back.
    // 4720 · 36 / 6000 = 28.32 becomes 28, a start scale of about 4666.7. The cylindrical 2900 ·
    // 36 / 9000 = 11.6 becomes 12, a start scale of 3000.
    panorama.params.scale = std::round(c.truth.scale * 36 / c.width) * c.width / 36;
    panorama.params.k0 = panorama.params.k1 = panorama.params.x0 = 0;
    update_visible_mountains(panorama);

    UiParams ui;
    // The last argument allows the distortion fit; fields of the default UiParams that the fit
    // does not set, such as latitude, must come back unchanged.
    FitOutcome out = run_fit(panorama, markers, c.width, ui, c.fit_distortion);
    ASSERT_EQ(out.error, "");
    const ViewParams& fitted = panorama.params;
    // normalise_angle removes whole turns from the heading difference before the 0.05° check.
    EXPECT_NEAR(deg(normalise_angle(fitted.c_view - c.truth.c_view)), 0, 0.05);
    EXPECT_NEAR(deg(fitted.c_pitch - c.truth.c_pitch), 0, 0.05);
    EXPECT_NEAR(deg(fitted.c_roll - c.truth.c_roll), 0, 0.05);
    EXPECT_NEAR(fitted.scale / c.truth.scale, 1, 0.005);
    double rms = final_rms(out);
    // The noise keeps the markers from fitting exactly, so the rms must lie between 0.3 and 1.5
    // pixels.
    EXPECT_GT(rms, 0.3);
    EXPECT_LT(rms, 1.5);
    // The distortion console line appears exactly when the case asks for a distortion fit.
    EXPECT_EQ(!console_line(out, "distortion fit").empty(), c.fit_distortion);
    if (c.fit_distortion) {
        EXPECT_NEAR(fitted.k0, c.truth.k0, 0.01);
        EXPECT_NEAR(fitted.k1, c.truth.k1, 0.02);
        EXPECT_NEAR(fitted.x0, c.truth.x0, 0.005);
    }

    EXPECT_NEAR(out.params.azimuth, deg(c.truth.c_view), 0.05);
    // focal_35mm follows from the fitted scale as scale · 36 / width and is held to the same 0.5 %
    // as the scale.
    EXPECT_NEAR(out.params.focal_35mm, c.truth.scale * 36 / c.width,
                0.005 * c.truth.scale * 36 / c.width);
    EXPECT_EQ(out.params.latitude, ui.latitude);
    EXPECT_EQ(out.fit_info.rfind("fit: az ", 0), 0u) << out.fit_info;
    // The recomputed positions follow the fitted camera.
    const Hill& first = panorama.hills[markers[0].hill];
    // The 4 px tolerance leaves room for the 1 px noise and the fit's residual.
    EXPECT_NEAR(first.x, markers[0].x, 4);
    EXPECT_NEAR(first.y, markers[0].y, 4);
}

// Each ViewParams lists heading, scale, pitch and roll, and in the second case k0, k1 and x0; the
// distortion case uses 12 markers where the others use 6 or 8.
INSTANTIATE_TEST_SUITE_P(
    Gornergrat, FitRecovery,
    ::testing::Values(
        RecoveryCase{"rectilinear", ProjectionType::Rectilinear,
                     ViewParams{265 * RAD_PER_DEG, 4720, 2 * RAD_PER_DEG, 1.5 * RAD_PER_DEG}, WIDTH,
                     HEIGHT, 6, false},
        RecoveryCase{"rectilinear_distortion", ProjectionType::Rectilinear,
                     ViewParams{265 * RAD_PER_DEG, 4720, 2 * RAD_PER_DEG, 1.5 * RAD_PER_DEG, 0.03,
                                -0.05, 0.01},
                     WIDTH, HEIGHT, 12, true},
        RecoveryCase{"cylindrical", ProjectionType::Cylindrical,
                     ViewParams{265 * RAD_PER_DEG, 2900, 1 * RAD_PER_DEG, -0.8 * RAD_PER_DEG}, 9000,
                     2000, 8, false}),
    [](const ::testing::TestParamInfo<RecoveryCase>& test) { return test.param.name; });

// --- Messages and rules on hand-made peaks ----------------------------------------------------

struct Peak {
    const char* name;
    double alph_deg;
    double elev_deg;
};

// Sets only each hill's name, azimuth and elevation, converted from degrees, so the fit cases
// control exactly the angles run_fit sees.
Panorama peaks_panorama(std::initializer_list<Peak> peaks, ProjectionType type) {
    Panorama panorama;
    panorama.projection = &projection_for(type);
    panorama.projection_type = type;
    for (const Peak& p : peaks) {
        Hill h;
        h.name = p.name;
        h.alph = p.alph_deg * RAD_PER_DEG;
        h.elev = p.elev_deg * RAD_PER_DEG;
        panorama.hills.push_back(h);
    }
    return panorama;
}

// Markers where `view` puts the peaks.
std::vector<Marker> exact_markers(const Panorama& panorama, const ViewParams& view,
                                  std::initializer_list<std::size_t> hills) {
    std::vector<Marker> markers;
    for (std::size_t i : hills) {
        // Projects each hill through the true view, so a correct fit reproduces that view to
        // numerical precision.
        auto [x, y] = panorama.projection->get_coordinates(panorama.hills[i].alph,
                                                           panorama.hills[i].elev, view);
        markers.push_back({x, y, i});
    }
    return markers;
}

struct FailureCase {
    const char* name;
    ProjectionType type;
    std::vector<Marker> markers;
    std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class FitFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FitFailure, ReportsTheMessageAndLeavesTheViewAlone) {
    const FailureCase& c = GetParam();
    Panorama panorama = peaks_panorama(
        {{"Alpha", 270, 1}, {"Beta", 260, 2}, {"Gamma", 300, 0}, {"Delta", 260, 4}}, c.type);
    // A start view with non-zero roll and distortion, so any change a failed fit made would show
    // in expect_same_view.
    panorama.params = ViewParams{250 * RAD_PER_DEG, 4000, 0.01, 0.02, 0.01, -0.02, 0.003};
    // A marker value: a failed fit must not recompute hill positions.
    panorama.hills[1].x = 123;
    const Panorama before = panorama;
    UiParams ui;
    ui.azimuth = 250;
    ui.latitude = 45.9;

    FitOutcome out = run_fit(panorama, c.markers, WIDTH, ui, true);
    EXPECT_EQ(out.error, c.message);
    EXPECT_EQ(out.fit_info, "fit failed: " + c.message);
    testing::expect_same_view(panorama.params, before.params);
    EXPECT_EQ(panorama.hills[1].x, 123);
    expect_same_ui(out.params, ui);
    // The console runs header, comp_params line, any further lines, the REJECT line and the final
    // result, so it has at least four lines.
    ASSERT_GE(out.console.size(), 4u);
    EXPECT_EQ(out.console.front(), "tarnik fit session (" + std::to_string(c.markers.size()) +
                                       " markers, fit_distortion=true)");
    EXPECT_EQ(out.console[1].rfind("  comp_params proj_view=", 0), 0u);
    EXPECT_EQ(out.console[out.console.size() - 2], "  REJECT: " + c.message);
    EXPECT_EQ(out.console.back(), "  => fit failed: " + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, FitFailure,
    ::testing::Values(
        FailureCase{"same_point",
                    ProjectionType::Rectilinear,
                    {{100, 50, 0}, {100, 50, 1}},
                    "Could not determine initial scale value (0)"},
        FailureCase{"same_point_cylindrical",
                    ProjectionType::Cylindrical,
                    {{100, 50, 0}, {100, 50, 1}},
                    "Could not determine initial scale value (0)"},
        // Two peaks at one azimuth would give an infinite start scale.
        FailureCase{"same_azimuth",
                    ProjectionType::Rectilinear,
                    {{0, 0, 1}, {100, -30, 3}},
                    "Could not determine initial scale value (inf)"},
        FailureCase{"order_left",
                    ProjectionType::Rectilinear,
                    {{-100, 0, 0}, {200, 0, 1}},
                    "Wrong marker order: Beta (az 260.0 deg) must be left of Alpha (az 270.0 deg) "
                    "in the image"},
        FailureCase{"order_right",
                    ProjectionType::Rectilinear,
                    {{200, 0, 1}, {-100, 0, 0}},
                    "Wrong marker order: Alpha (az 270.0 deg) must be right of Beta (az 260.0 deg) "
                    "in the image"},
        FailureCase{"spread_right",
                    ProjectionType::Rectilinear,
                    {{150, 0, 2}, {100, 0, 0}},
                    "Gamma is 1.5 times farther from the image center than Alpha (150 px vs 100 "
                    "px, both right of center). A pair 30.0 deg apart in azimuth needs a distance "
                    "ratio of at least 3 in rectilinear mode. This looks like a panorama - switch "
                    "to Panorama (cylindrical) mode, or place the view center between the peaks."},
        FailureCase{"spread_third_marker_left",
                    ProjectionType::Rectilinear,
                    {{-2000, 0, 1}, {-100, 0, 0}, {-120, 0, 2}},
                    "Gamma is 1.2 times farther from the image center than Alpha (120 px vs 100 "
                    "px, both left of center). A pair 30.0 deg apart in azimuth needs a distance "
                    "ratio of at least 3 in rectilinear mode. This looks like a panorama - switch "
                    "to Panorama (cylindrical) mode, or place the view center between the peaks."}),
    [](const ::testing::TestParamInfo<FailureCase>& test) { return test.param.name; });

TEST(RunFit, EmptyMarkerListOnlyClearsTheFitInfo) {
    Panorama panorama = peaks_panorama({{"Alpha", 270, 1}}, ProjectionType::Rectilinear);
    panorama.params.c_view = 1;
    const Panorama before = panorama;
    UiParams ui;
    ui.azimuth = 57;
    // With no markers the outcome has no error, no fit_info and no console lines, and view and UI
    // come back untouched.
    FitOutcome out = run_fit(panorama, {}, WIDTH, ui, true);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.fit_info, "");
    EXPECT_TRUE(out.console.empty());
    testing::expect_same_view(panorama.params, before.params);
    expect_same_ui(out.params, ui);
}

TEST(RunFit, OneMarkerMovesOnlyAzimuthAndPitch) {
    Panorama panorama = peaks_panorama({{"Alpha", 270, 2}}, ProjectionType::Rectilinear);
    panorama.params = ViewParams{250 * RAD_PER_DEG, 4000, 0, 0.02, 0.01, -0.02, 0.003};
    const ViewParams before = panorama.params;
    UiParams ui;
    ui.latitude = 45.9;
    ui.visibility = 0.05;
    // One marker gives one x and one y, so only heading and pitch are solved; scale, roll and
    // distortion keep their start values.
    const Marker marker{300, -100, 0};

    FitOutcome out = run_fit(panorama, {&marker, 1}, WIDTH, ui, true);
    ASSERT_EQ(out.error, "");
    const ViewParams& p = panorama.params;
    EXPECT_EQ(p.scale, before.scale);
    EXPECT_EQ(p.c_roll, before.c_roll);
    EXPECT_EQ(p.k0, before.k0);
    EXPECT_EQ(p.k1, before.k1);
    EXPECT_EQ(p.x0, before.x0);
    auto [x, y] =
        panorama.projection->get_coordinates(panorama.hills[0].alph, panorama.hills[0].elev, p);
    EXPECT_NEAR(x, 300, 1e-6);
    EXPECT_NEAR(y, -100, 1e-6);

    // Roll 0.02 rad prints as 1.15° and scale stays 4000; heading and pitch are whatever puts the
    // summit at (300, -100).
    EXPECT_EQ(out.fit_info, "fit: az " + fixed(deg(p.c_view), 2) + "° · pitch " +
                                fixed(deg(p.c_pitch), 2) + "° · roll 1.15° · scale 4000.0");
    EXPECT_NEAR(out.params.azimuth, deg(p.c_view), 1e-9);
    EXPECT_NEAR(out.params.pitch, deg(p.c_pitch), 1e-9);
    EXPECT_NEAR(out.params.roll, deg(0.02), 1e-9);
    // 4000 · 36 / 6000 = 24.
    EXPECT_EQ(out.params.focal_35mm, 24);
    EXPECT_EQ(out.params.latitude, 45.9);
    EXPECT_EQ(out.params.visibility, 0.05);

    ASSERT_EQ(out.console.size(), 4u);
    EXPECT_EQ(out.console[0], "tarnik fit session (1 markers, fit_distortion=true)");
    EXPECT_EQ(out.console[1],
              "  comp_params proj_view=60deg n=1 start[center=250.00 pitch=0.00 roll=1.15 "
              "scale=4000 k0=0.01000 k1=-0.0200000 x0=0.0] markers: [0] Alpha az=270.00 el=2.00 "
              "px=(300,-100)");
    EXPECT_EQ(out.console[2].rfind("  single-marker fit cost=0.000 center=", 0), 0u);
    EXPECT_EQ(out.console[3], "  final rms=0.00px");
}

// Rectilinear views wider than the spread rule allows are panoramas: in cylindrical mode the
// marker order decides which way round the peaks lie, and no order or spread check runs.
TEST(RunFit, CylindricalTakesMarkerOrderAsTheWayRound) {
    Panorama panorama =
        peaks_panorama({{"East", 100, 0}, {"West", 90, 0}}, ProjectionType::Cylindrical);
    // East, at 100°, is marked left and West, at 90°, right, so going rightwards from 100° to 90°
    // takes the long way round: 350°.
    const std::vector<Marker> markers = {{-1500, 0, 0}, {1500, 0, 1}};
    FitOutcome out = run_fit(panorama, markers, WIDTH, UiParams{}, false);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(console_line(out, "d_img="),
              "d_img=350.00deg scale0=491 center0=-85.00deg scale_seeds=[491 50]");
    EXPECT_NEAR(panorama.params.scale, 3000 / (350 * RAD_PER_DEG), 1e-6);
    EXPECT_NEAR(deg(normalise_angle(panorama.params.c_view)), -85, 1e-6);

    Panorama rectilinear =
        peaks_panorama({{"East", 100, 0}, {"West", 90, 0}}, ProjectionType::Rectilinear);
    EXPECT_EQ(run_fit(rectilinear, markers, WIDTH, UiParams{}, false).error,
              "Wrong marker order: West (az 90.0 deg) must be left of East (az 100.0 deg) in the "
              "image");
}

// Four markers or more, a projection with distortion and the setting: all three are needed.
TEST(RunFit, DistortionIsFittedOnlyWithFourMarkersInRectilinearMode) {
    const ViewParams truth{265 * RAD_PER_DEG, 4500, 0.02, 0.01, 0, 0, 0};
    struct Case {
        ProjectionType type;
        std::size_t markers;
        bool setting;
        bool fitted;
    };
    for (const Case& c : {Case{ProjectionType::Rectilinear, 4, true, true},
                          Case{ProjectionType::Rectilinear, 3, true, false},
                          Case{ProjectionType::Rectilinear, 4, false, false},
                          Case{ProjectionType::Cylindrical, 5, true, false}}) {
        SCOPED_TRACE(::testing::Message()
                     << static_cast<int>(c.type) << " " << c.markers << " " << c.setting);
        Panorama panorama = peaks_panorama(
            {{"A", 245, 1}, {"B", 258, 4}, {"C", 266, 2}, {"D", 279, 0}, {"E", 284, 3}}, c.type);
        std::vector<Marker> markers = exact_markers(panorama, truth, {0, 1, 2, 3, 4});
        // Truncating keeps the first markers of the same exact set, so the cases differ only in
        // count, projection and setting.
        markers.resize(c.markers);
        panorama.params.k0 = 0.3;
        FitOutcome out = run_fit(panorama, markers, WIDTH, UiParams{}, c.setting);
        ASSERT_EQ(out.error, "");
        EXPECT_EQ(!console_line(out, "distortion fit cost=").empty(), c.fitted);
        // Fitted from k0 = 0, the exact markers need no distortion; otherwise k0 is kept.
        if (c.fitted) {
            EXPECT_NEAR(panorama.params.k0, 0, 1e-6);
        } else {
            EXPECT_EQ(panorama.params.k0, 0.3);
        }
        // Without the distortion fit a rectilinear view keeps k0 at 0.3, so heading and scale are
        // not compared with the truth.
        if (c.type == ProjectionType::Rectilinear && !c.fitted) continue;
        EXPECT_NEAR(deg(normalise_angle(panorama.params.c_view - truth.c_view)), 0, 1e-6);
        EXPECT_NEAR(panorama.params.scale, truth.scale, 1e-3);
    }
}

TEST(RunFit, NegativeAzimuthShowsSignedInFitInfoAndWrappedInTheControl) {
    // A heading of -10°, which is 350°, between the peaks at 345° and 357°; pitch 0.01 rad prints
    // as 0.57°.
    const ViewParams truth{-10 * RAD_PER_DEG, 4000, 0.01, 0, 0, 0, 0};
    Panorama panorama = peaks_panorama({{"A", 345, 1}, {"B", 357, 2}}, ProjectionType::Rectilinear);
    FitOutcome out =
        run_fit(panorama, exact_markers(panorama, truth, {0, 1}), WIDTH, UiParams{}, false);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.fit_info.rfind("fit: az -10.00° · pitch 0.57° · roll ", 0), 0u) << out.fit_info;
    EXPECT_NEAR(out.params.azimuth, 350, 1e-6);
}

} // namespace
} // namespace tarnik
