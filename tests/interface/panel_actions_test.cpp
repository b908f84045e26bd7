#include "interface/logic/panel_actions.hpp"

#include "core/numbers.hpp"
#include "tests/support/alpine_scene.hpp"
#include "tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tarnik {
namespace {

constexpr std::uint32_t W = 4000, H = 3000;

// The viewpoint, camera and visibility of `panorama` installed in a fresh panorama of the same
// hills and recomputed from scratch.
Panorama recomputed_from_scratch(const Panorama& panorama) {
    Panorama fresh;
    fresh.hills = panorama.hills;
    fresh.view_lat = panorama.view_lat;
    fresh.view_lon = panorama.view_lon;
    fresh.view_height = panorama.view_height;
    fresh.height_dist_ratio = panorama.height_dist_ratio;
    fresh.max_view_angle = panorama.max_view_angle;
    fresh.params = panorama.params;
    set_projection(fresh, panorama.projection_type);
    return fresh;
}

void expect_same_view_of_hills(const Panorama& a, const Panorama& b) {
    ASSERT_EQ(a.visible, b.visible);
    EXPECT_EQ(a.close, b.close);
    for (std::size_t i : a.visible) {
        EXPECT_EQ(a.hills[i].x, b.hills[i].x) << a.hills[i].name;
        EXPECT_EQ(a.hills[i].y, b.hills[i].y) << a.hills[i].name;
        EXPECT_EQ(a.hills[i].flags, b.hills[i].flags) << a.hills[i].name;
    }
}

class PanelControls : public ::testing::Test {
  protected:
    Panorama panorama = testing::shipped_panorama(45.9833, 7.7846, 3089);
    PageState state = photo_state();

    static PageState photo_state() {
        PageState s;
        s.photo_id = 1;
        s.image_w = W;
        s.image_h = H;
        return s;
    }
};

TEST_F(PanelControls, EachControlLeavesThePanoramaAsAFullRecomputationWould) {
    struct Case {
        Control control;
        double value;
    };
    const Case cases[] = {
        {Control::Latitude, 46.02}, {Control::Longitude, 7.70},  {Control::Height, 2500},
        {Control::Azimuth, 200},    {Control::Focal, 24},        {Control::Pitch, -3.5},
        {Control::Roll, 1.25},      {Control::Visibility, 0.02}, {Control::Visibility, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.control));
        // Every change starts from the view towards the Matterhorn, so that each one moves peaks.
        panorama.params.c_view = 250 * RAD_PER_DEG;
        update_angles(panorama);
        state = set_control(state, panorama, c.control, c.value);
        expect_same_view_of_hills(panorama, recomputed_from_scratch(panorama));
    }
    EXPECT_EQ(state.params.latitude, 46.02);
    EXPECT_EQ(panorama.view_lat, 46.02 * RAD_PER_DEG);
    EXPECT_EQ(state.params.longitude, 7.70);
    EXPECT_EQ(state.params.height, 2500);
    EXPECT_EQ(panorama.view_height, 2500);
    EXPECT_EQ(state.params.azimuth, 200);
    EXPECT_EQ(state.params.focal_35mm, 24);
    EXPECT_EQ(state.params.pitch, -3.5);
    EXPECT_EQ(panorama.params.c_pitch, -3.5 * RAD_PER_DEG);
    EXPECT_EQ(state.params.roll, 1.25);
    EXPECT_EQ(panorama.params.c_roll, 1.25 * RAD_PER_DEG);
    EXPECT_EQ(state.params.visibility, 0.1);
}

TEST_F(PanelControls, FocalConvertsWithThePhotosWidthAndWaitsForAPhoto) {
    state = set_control(state, panorama, Control::Focal, 36);
    EXPECT_EQ(panorama.params.scale, 4000);

    PageState no_photo;
    Panorama before = panorama;
    no_photo = set_control(no_photo, panorama, Control::Focal, 100);
    EXPECT_EQ(no_photo.params.focal_35mm, 100);
    EXPECT_EQ(panorama.params.scale, before.params.scale);
}

TEST_F(PanelControls, VisibilityEndsAndReadOut) {
    state = set_control(state, panorama, Control::Visibility, 0.01);
    EXPECT_NEAR(panorama.height_dist_ratio, 0.1, 1e-15);
    EXPECT_EQ(visibility_readout(0.01), "0 %");
    state = set_control(state, panorama, Control::Visibility, 0.1);
    EXPECT_NEAR(panorama.height_dist_ratio, 0.01, 1e-15);
    EXPECT_EQ(visibility_readout(0.1), "100 %");
    EXPECT_EQ(visibility_readout(0.04), "33 %");
}

TEST_F(PanelControls, LabelSizeAndTrackWidthLeaveThePanoramaAlone) {
    std::vector<Hill> hills = panorama.hills;
    state = set_control(state, panorama, Control::LabelSize, 17);
    state = set_control(state, panorama, Control::TrackWidth, 450);
    EXPECT_EQ(state.params.label_size, 17.0f);
    EXPECT_EQ(state.track_width, 450);
    EXPECT_EQ(panorama.hills.size(), hills.size());
    EXPECT_EQ(panorama.hills[0].x, hills[0].x);
}

TEST_F(PanelControls, TheCompassTurnsTheViewAndShowsTheWrappedHeading) {
    state = turn_to_heading(state, panorama, -10);
    EXPECT_EQ(panorama.params.c_view, -10 * RAD_PER_DEG);
    EXPECT_EQ(state.params.azimuth, 350);
    expect_same_view_of_hills(panorama, recomputed_from_scratch(panorama));
    state = turn_to_heading(state, panorama, 725);
    EXPECT_EQ(state.params.azimuth, 5);
}

TEST(GpsPaste, ReadsTheFirstTwoNumbersWithinTheirRanges) {
    struct Case {
        const char* text;
        std::optional<LatLon> position;
    };
    const Case cases[] = {
        {"47.676 13.32042", LatLon{47.676, 13.32042}},
        {"47.676;13.32042", LatLon{47.676, 13.32042}},
        {"47.676, 13.32042, 900", LatLon{47.676, 13.32042}},
        {" 47.676 ,, 13.32042 ", LatLon{47.676, 13.32042}},
        {"N 47.676 E 13.32042", LatLon{47.676, 13.32042}},
        {"-90,-180", LatLon{-90, -180}},
        {"90,180", LatLon{90, 180}},
        {"+4.5e1,-1e2", LatLon{45, -100}},
        {"47,676 13,32042", std::nullopt}, // decimal commas: 47, 676, … and 676 is no longitude
        {"91,10", std::nullopt},
        {"10,180.5", std::nullopt},
        {"nan,inf,1,2", LatLon{1, 2}},
        {"47.676", std::nullopt},
        {"", std::nullopt},
        {"lat,lon", std::nullopt},
        {"47.676\t13.32042", std::nullopt}, // a tab does not separate
    };
    for (const Case& c : cases) {
        std::optional<LatLon> got = parse_gps_paste(c.text);
        ASSERT_EQ(got.has_value(), c.position.has_value()) << c.text;
        if (got) {
            EXPECT_EQ(got->lat, c.position->lat) << c.text;
            EXPECT_EQ(got->lon, c.position->lon) << c.text;
        }
    }
}

TEST_F(PanelControls, APastedPositionMovesTheViewpointButNotTheHeight) {
    state = paste_gps(state, panorama, "47.676, 13.32042, 900");
    EXPECT_EQ(state.status, "Viewpoint: 47.67600, 13.32042");
    EXPECT_EQ(state.params.latitude, 47.676);
    EXPECT_EQ(state.params.longitude, 13.32042);
    EXPECT_EQ(panorama.view_lat, 47.676 * RAD_PER_DEG);
    EXPECT_EQ(panorama.view_lon, 13.32042 * RAD_PER_DEG);
    EXPECT_EQ(panorama.view_height, 3089);
    expect_same_view_of_hills(panorama, recomputed_from_scratch(panorama));
}

TEST_F(PanelControls, AnUnusablePasteChangesNothingButTheStatus) {
    Panorama before = panorama;
    PageState next = paste_gps(state, panorama, "47,676 13,32042");
    EXPECT_EQ(next.status, "GPS: expected \"lat,lon\" like 47.676,13.32042");
    EXPECT_EQ(next.params.latitude, state.params.latitude);
    EXPECT_EQ(panorama.view_lat, before.view_lat);
    EXPECT_EQ(panorama.view_lon, before.view_lon);
    EXPECT_EQ(panorama.visible, before.visible);
}

TEST(PanelHint, MarkersAndZoomInPercent) {
    EXPECT_EQ(markers_zoom_hint(3, 0.42), "3 markers · zoom 42 %");
    EXPECT_EQ(markers_zoom_hint(0, 5.37824), "0 markers · zoom 538 %");
    EXPECT_EQ(markers_zoom_hint(1, 0.02), "1 marker · zoom 2 %");
}

// A photo of the Gornergrat view with markers on real summits where the camera puts them.
class FitSettings : public ::testing::Test {
  protected:
    ViewParams truth{200 * RAD_PER_DEG, 3000, -2 * RAD_PER_DEG, 0.5 * RAD_PER_DEG, 0, 0, 0};
    Panorama panorama = testing::gornergrat_panorama(ProjectionType::Rectilinear, truth);
    PageState state;

    void SetUp() override {
        state.photo_id = 1;
        state.image_w = W;
        state.image_h = H;
        for (std::size_t hill : testing::spread_summits(panorama, W, H, 5))
            state.markers.push_back({panorama.hills[hill].x, panorama.hills[hill].y, hill});
        ASSERT_EQ(state.markers.size(), 5u);
        // Start the camera off the truth, so that a fit has something to do.
        panorama.params.c_view += 2 * RAD_PER_DEG;
        update_visible_mountains(panorama);
    }
};

TEST_F(FitSettings, SwitchingTheProjectionRefitsAndRedraws) {
    state.layout_tick = 7;
    state = choose_projection(state, panorama, "1");
    EXPECT_EQ(state.projection_index, 1u);
    EXPECT_EQ(panorama.projection_type, ProjectionType::Cylindrical);
    EXPECT_EQ(state.layout_tick, 8u);
    EXPECT_TRUE(state.fit_info.starts_with("fit")) << state.fit_info;
    EXPECT_FALSE(state.console.empty());

    state = choose_projection(state, panorama, "0");
    EXPECT_EQ(state.projection_index, 0u);
    EXPECT_EQ(panorama.projection_type, ProjectionType::Rectilinear);
    EXPECT_EQ(state.layout_tick, 9u);
    ASSERT_TRUE(state.fit_info.starts_with("fit: az ")) << state.fit_info;
    EXPECT_NEAR(panorama.params.c_view, truth.c_view, 1e-6);
    EXPECT_NEAR(state.params.azimuth, 200, 1e-4);
    // Any other option value is the rectilinear projection.
    EXPECT_EQ(choose_projection(state, panorama, "cylindrical").projection_index, 0u);
}

TEST_F(FitSettings, WithoutMarkersARefitClearsTheFitLine) {
    state.markers.clear();
    state.fit_info = "fit: az 1";
    ViewParams before = panorama.params;
    state = set_fit_distortion(state, panorama, true);
    EXPECT_TRUE(state.fit_distortion);
    EXPECT_EQ(state.fit_info, "");
    EXPECT_EQ(panorama.params.c_view, before.c_view);
}

TEST_F(FitSettings, TheDistortionSwitchRefits) {
    state = set_fit_distortion(state, panorama, true);
    EXPECT_TRUE(state.fit_distortion);
    EXPECT_TRUE(state.fit_info.starts_with("fit: az ")) << state.fit_info;
    ASSERT_FALSE(state.console.empty());
    EXPECT_NE(state.console[0].find("fit_distortion=true"), std::string::npos) << state.console[0];
    state = set_fit_distortion(state, panorama, false);
    EXPECT_FALSE(state.fit_distortion);
}

TEST(DisplaySwitches, SetTheirFlag) {
    PageState state;
    state = set_display(state, DisplaySwitch::ShowHidden, true);
    state = set_display(state, DisplaySwitch::ShowLabels, false);
    EXPECT_TRUE(state.show_hidden);
    EXPECT_FALSE(state.show_labels);
}

// Local storage in memory.
struct MemoryStore {
    std::optional<std::string> text;
    ProfileStorage storage() {
        return {[this] { return text; },
                [this](const std::string& new_text) -> Status {
                    text = new_text;
                    return success();
                }};
    }
};

class ProfileButtons : public ::testing::Test {
  protected:
    MemoryStore store;
    Panorama panorama;
    PageState state;

    void set_distortion(double k0) {
        panorama.params.k0 = k0;
        panorama.params.k1 = k0 / 10;
        panorama.params.x0 = 0;
    }
    void save() { state = save_profile_pressed(state, panorama, store.storage()); }
};

TEST_F(ProfileButtons, SaveAsksBeforeOverwritingAndAgainAfterAnEdit) {
    set_distortion(0.01);
    state = edit_profile_name(state, "Lens");
    save();
    EXPECT_EQ(state.status, "Saved distortion profile 'Lens'.");
    EXPECT_EQ(state.profile_names, std::vector<std::string>{"Lens"});

    set_distortion(0.02);
    save();
    EXPECT_EQ(state.status, "Profile 'Lens' exists — press Save again to overwrite.");
    EXPECT_TRUE(state.overwrite_armed);
    EXPECT_EQ(parse_prefs(*store.text)[0].profile.k0, 0.01);

    // Typing (even the same name again) cancels the confirmation.
    state = edit_profile_name(state, "Lens");
    EXPECT_FALSE(state.overwrite_armed);
    save();
    EXPECT_EQ(state.status, "Profile 'Lens' exists — press Save again to overwrite.");
    save();
    EXPECT_EQ(state.status, "Saved distortion profile 'Lens'.");
    EXPECT_FALSE(state.overwrite_armed);
    EXPECT_EQ(parse_prefs(*store.text)[0].profile.k0, 0.02);
}

TEST_F(ProfileButtons, LoadTakesTheTrimmedFieldAndTheListTakesTheNameAsItIs) {
    set_distortion(0.03);
    state = edit_profile_name(state, "A");
    save();
    set_distortion(0);

    state = edit_profile_name(state, "\u00a0 A \u3000");
    state = load_profile_pressed(state, panorama, store.storage());
    EXPECT_EQ(state.status, "Loaded distortion profile 'A'.");
    EXPECT_EQ(panorama.params.k0, 0.03);
    EXPECT_EQ(state.profile_entry, "\u00a0 A \u3000");

    set_distortion(0);
    state = choose_saved_profile(state, panorama, store.storage(), " A");
    EXPECT_EQ(state.status, "Profile ' A' not found.");
    EXPECT_EQ(state.profile_entry, " A");
    EXPECT_EQ(panorama.params.k0, 0);
    state = choose_saved_profile(state, panorama, store.storage(), "A");
    EXPECT_EQ(state.status, "Loaded distortion profile 'A'.");
    EXPECT_EQ(panorama.params.k0, 0.03);
}

TEST_F(ProfileButtons, APendingConfirmationHoldsOnlyForItsName) {
    set_distortion(0.01);
    for (const char* name : {"A", "B"}) {
        state = edit_profile_name(state, name);
        save();
    }
    state = edit_profile_name(state, "A");
    save();
    ASSERT_TRUE(state.overwrite_armed);

    // Choosing the same name keeps the confirmation; another name needs its own.
    state = choose_saved_profile(state, panorama, store.storage(), "A");
    EXPECT_TRUE(state.overwrite_armed);
    state = choose_saved_profile(state, panorama, store.storage(), "B");
    EXPECT_FALSE(state.overwrite_armed);
    set_distortion(0.05);
    save();
    EXPECT_EQ(state.status, "Profile 'B' exists — press Save again to overwrite.");
    EXPECT_EQ(parse_prefs(*store.text)[1].profile.k0, 0.01);
}

} // namespace
} // namespace tarnik
