/*
 * Exercises the marker and pointer actions of the photo page. These are picking the nearest dot,
 * hover text, adding, dragging, dropping and removing markers, click-to-mark or search, distortion
 * fitting and the find-peak panel. Each action takes a PageState by move and returns the next one,
 * and the calls given the Panorama may also refit and change its view parameters. The Scene
 * fixture records where the true camera shows a few spread summits, then puts the view off. A test
 * can then mark those true places and check that the fit brings other summits back. Fit runs are
 * counted by their console lines, and views are compared before and after.
 */
#include "interface/logic/marker_actions.hpp"

#include "core/numbers.hpp"
#include "interface/logic/find_peak.hpp"
#include "tests/support/alpine_scene.hpp"
#include "tests/support/view_expect.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarnik {
namespace {

// Builds a hill at an image place (x, y) with the given flags; a plain dot is VISIBLE and nothing
// else.
Hill dot(double x, double y, std::uint32_t flags = VISIBLE) {
    Hill hill;
    hill.x = x;
    hill.y = y;
    hill.flags = flags;
    return hill;
}

TEST(NearestHill, NearestWithinTheRadiusInTheVisibleListsOrder) {
    Panorama panorama;
    // The trailing indices are the hill indices the cases expect. Hills 0 and 1 are both 10 from
    // the origin; hills 2 to 5 lie nearer, but each carries a flag or list gap that excludes it by
    // default.
    panorama.hills = {
        dot(10, 0),                             // 0
        dot(-10, 0),                            // 1: as near as 0, met first
        dot(0, 3, VISIBLE | HIDDEN),            // 2
        dot(0, 2, VISIBLE | DUPLICATE),         // 3
        dot(0, 1, TRACK_POINT),                 // 4
        dot(0, 0.5, 0),                         // 5: not in the visible list
        dot(100, 100),                          // 6
        dot(-50, 50, VISIBLE | TERRAIN_HIDDEN), // 7
    };
    // The visible list holds hill indices in search order. Hill 1 comes before 0, which decides
    // their tie, and 5 is left out, so it is never a candidate though it lies 0.5 from the origin.
    panorama.visible = {1, 0, 2, 3, 4, 6, 7};
    struct Case {
        double x, y, radius;
        bool include_hidden;
        std::optional<std::size_t> hill;
    };
    // At (0,0) with radius 20, hills 3, 4 and 5 never count and 2 is hidden, so 1 and 0 remain at
    // distance 10 and 1 wins by list order; with hidden allowed, 2 at distance 3 wins. Radius 10
    // shows the comparison is strict. From (105,100), hill 6 is 5 away, inside 6. From (-50,52),
    // hill 7 is 2 away but TERRAIN_HIDDEN counts like HIDDEN. A NaN radius finds nothing.
    const Case cases[] = {
        {0, 0, 20, false, 1},  // tie: the first in the visible list
        {0, 0, 20, true, 2},   // hidden only when asked for
        {0, 0, 10, false, {}}, // exactly at the radius is too far
        {0, 0, 10.001, false, 1}, {105, 100, 6, false, 6},
        {0, 0.5, 2, false, {}}, // duplicates, track points and unlisted hills never
        {-50, 52, 5, false, {}},  {-50, 52, 5, true, 7}, // hidden by terrain: alike
        {0, 0, NAN, true, {}},
    };
    // Comparing optionals checks both whether a hill was found and which one; the streamed text
    // names the failing case.
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_hill(panorama, c.x, c.y, c.radius, c.include_hidden), c.hill)
            << c.x << "," << c.y << " r=" << c.radius;
    }
}

TEST(HoverText, NameHeightAndStraightLineDistance) {
    Panorama panorama; // viewpoint on the equator at sea level
    Hill above;
    above.name = "GROSSER BERG";
    above.height = 1000.4;
    // The hill's dist is left at its default, so the straight line is the height alone: 1000.4 m
    // prints as 1000 m and as 1.00 km.
    EXPECT_EQ(hover_text(panorama, above), "GROSSER BERG · 1000 m · distance 1.00 km");

    Hill away;
    away.name = "Ebene";
    away.dist = 0.001; // a chord of 2 · 6378137 m · sin(0.0005)
    // The chord is about 6378 m, printed in km with two decimals; a height of 0 prints as 0 m.
    EXPECT_EQ(hover_text(panorama, away), "Ebene · 0 m · distance 6.38 km");
}

// --- The actions on a real view ---------------------------------------------------------------

constexpr std::uint32_t WIDTH = 6000;
constexpr std::uint32_t HEIGHT = 4000;
// The true camera for every Scene; the fit tests expect its 265° heading and its last angle, 1.5°,
// back as azimuth and roll.
const ViewParams TRUTH{265 * RAD_PER_DEG, 4720, 2 * RAD_PER_DEG, 1.5 * RAD_PER_DEG};

// A summit chosen for a Scene and the image place the true camera gives it, recorded before the
// view is put off; marking there asks the fit to recover the true view.
struct Place {
    std::size_t hill;
    double x, y; // where the true camera shows the peak
};

// Gornergrat seen by the true camera: a photo on screen at zoom 0.2, and the true image places of
// `count` summits spread across it; then the view is put off (heading 2° off, level, a longer
// lens), as a photo without a view comment would start.
struct Scene {
    Panorama panorama;
    PageState state;
    std::vector<Place> places;

    explicit Scene(std::size_t count, const ViewParams& truth = TRUTH,
                   ProjectionType type = ProjectionType::Rectilinear)
        : panorama(testing::gornergrat_panorama(type, truth)) {
        // spread_summits picks hill indices spread over the image; their x and y are read now,
        // while the hills still carry the true camera's projection.
        for (std::size_t i : testing::spread_summits(panorama, WIDTH, HEIGHT, count))
            places.push_back({i, panorama.hills[i].x, panorama.hills[i].y});
        // From here on the view is wrong on purpose: heading off by 2°, pitch and roll zero, scale
        // 10% larger and no distortion.
        panorama.params.c_view = truth.c_view + 2 * RAD_PER_DEG;
        panorama.params.c_pitch = 0;
        panorama.params.c_roll = 0;
        panorama.params.scale = truth.scale * 1.1;
        panorama.params.k0 = panorama.params.k1 = panorama.params.x0 = 0;
        // Reprojects the hills and rebuilds the visible list for the off view; without it the
        // hills would still sit at their true places and the fits would have nothing to correct.
        update_visible_mountains(panorama);
        // These make the state one with a photo loaded; the empty-state case in MarkOrSearch shows
        // that clicks do nothing without it.
        state.photo_id = 1;
        state.image_w = WIDTH;
        state.image_h = HEIGHT;
        // Zoom 0.2 with screen offset (10, 20). As MarkOrSearch traces, a screen place is offset +
        // zoom · (image x + width/2), with image coordinates measured from the image centre.
        state.view = ViewState{0.2, 10, 20};
    }

    // Marks a recorded summit at its true place; add_marker refits the view to all markers, so
    // each call also logs one fit session.
    void mark(std::size_t place) {
        const Place& p = places.at(place);
        state = add_marker(std::move(state), panorama, p.hill, p.x, p.y);
    }
};

// Counts fit runs, since each fit writes one console line starting with this text; rfind at
// position 0 is a prefix test.
std::size_t fit_sessions(const PageState& state) {
    return static_cast<std::size_t>(
        std::count_if(state.console.begin(), state.console.end(), [](const std::string& line) {
            return line.rfind("tarnik fit session", 0) == 0;
        }));
}

// Compares hill index and exact coordinates in order, so it also checks that the list keeps its
// order; a size mismatch stops the comparison early.
void expect_markers(const std::vector<Marker>& markers, const std::vector<Marker>& expected) {
    ASSERT_EQ(markers.size(), expected.size());
    for (std::size_t i = 0; i < markers.size(); ++i) {
        EXPECT_EQ(markers[i].hill, expected[i].hill) << i;
        EXPECT_DOUBLE_EQ(markers[i].x, expected[i].x) << i;
        EXPECT_DOUBLE_EQ(markers[i].y, expected[i].y) << i;
    }
}

TEST(AddMarker, TwoPeaksInPlaceBringTheThirdIntoPlace) {
    Scene scene(3);
    ASSERT_EQ(scene.places.size(), 3u);
    // places[1] is never marked, so only the fit can bring it to its true place.
    const Place& third = scene.places[1];
    ASSERT_GT(std::hypot(scene.panorama.hills[third.hill].x - third.x,
                         scene.panorama.hills[third.hill].y - third.y),
              100); // the start view is far off

    // Each add_marker fits, so two markers give two fit sessions; the first fit runs with one
    // marker alone.
    scene.mark(0);
    scene.mark(2);
    EXPECT_EQ(scene.state.fit_info.rfind("fit: az ", 0), 0u) << scene.state.fit_info;
    EXPECT_EQ(fit_sessions(scene.state), 2u);
    // Two markers recover the true view well enough that the unmarked summit lands within half a
    // pixel, and azimuth and roll come back in degrees.
    EXPECT_NEAR(scene.panorama.hills[third.hill].x, third.x, 0.5);
    EXPECT_NEAR(scene.panorama.hills[third.hill].y, third.y, 0.5);
    EXPECT_NEAR(scene.state.params.azimuth, 265, 0.01);
    EXPECT_NEAR(scene.state.params.roll, 1.5, 0.01);
    ASSERT_EQ(scene.state.markers.size(), 2u);
    EXPECT_EQ(scene.state.markers[1].hill, scene.places[2].hill);
}

TEST(AddMarker, MarkingAPeakAgainMovesItsMarkerToTheEnd) {
    Scene scene(3);
    scene.mark(0);
    scene.mark(1);
    scene.mark(2);
    const Place& first = scene.places[0];
    // Re-marking places[0] at a new spot drops its old marker and appends the new one, so that
    // hill appears once, last.
    scene.state =
        add_marker(std::move(scene.state), scene.panorama, first.hill, first.x + 3, first.y - 2);
    expect_markers(scene.state.markers,
                   {{scene.places[1].x, scene.places[1].y, scene.places[1].hill},
                    {scene.places[2].x, scene.places[2].y, scene.places[2].hill},
                    {first.x + 3, first.y - 2, first.hill}});
}

TEST(AddMarker, NeverMarksDuplicatesTrackPointsOrUnknownHills) {
    Scene scene(2);
    // Finds the first hill the list flags as DUPLICATE; at() throws if there is none.
    std::size_t duplicate = 0;
    while (!(scene.panorama.hills.at(duplicate).flags & DUPLICATE))
        ++duplicate;
    // places[1] becomes a track point, so all three candidates are refused: a duplicate, a track
    // point and an index one past the end.
    scene.panorama.hills[scene.places[1].hill].flags |= TRACK_POINT;
    const ViewParams before = scene.panorama.params;
    for (std::size_t hill : {duplicate, scene.places[1].hill, scene.panorama.hills.size()}) {
        scene.state = add_marker(std::move(scene.state), scene.panorama, hill, 0, 0);
        EXPECT_TRUE(scene.state.markers.empty());
    }
    // A refused marker leaves no trace: no view change, no fit message and no fit session.
    testing::expect_same_view(scene.panorama.params, before);
    EXPECT_EQ(scene.state.fit_info, "");
    EXPECT_EQ(fit_sessions(scene.state), 0u);
}

TEST(AddMarker, AFailedFitKeepsTheViewAndTheList) {
    Scene scene(3);
    scene.mark(0);
    const ViewParams fitted = scene.panorama.params;
    const std::vector<Marker> one = scene.state.markers;
    const UiParams params = scene.state.params;

    // The rightmost peak placed left of the leftmost one.
    const Place& right = scene.places[2];
    // Placing places[2] 500 px left of places[0]'s marker reverses their left-to-right order,
    // which the fit rejects.
    scene.state = add_marker(std::move(scene.state), scene.panorama, right.hill,
                             scene.places[0].x - 500, right.y);
    EXPECT_EQ(scene.state.fit_info.rfind("fit failed: Wrong marker order: ", 0), 0u)
        << scene.state.fit_info;
    EXPECT_NE(scene.state.fit_info.find("must be right of"), std::string::npos);
    // fit_info starts with the 12 characters "fit failed: ", so the console's last line repeats
    // the reason after its own prefix.
    EXPECT_EQ(scene.state.console.back(), "  => fit failed: " + scene.state.fit_info.substr(12));
    // The rejected marker is not kept, and the view and UI parameters stay those of the one-marker
    // fit.
    expect_markers(scene.state.markers, one);
    testing::expect_same_view(scene.panorama.params, fitted);
    EXPECT_EQ(scene.state.params.azimuth, params.azimuth);

    // Both peaks right of the centre and not nearly far enough apart for their azimuths: the
    // spread of a panorama.
    Scene spread(3);
    const Place& left = spread.places[0];
    // Image x is measured from the centre, so 200 and 400 both lie right of it, and the fit
    // refuses a pixel gap this small for two summits this far apart in azimuth.
    spread.state = add_marker(std::move(spread.state), spread.panorama, left.hill, 200, left.y);
    const ViewParams single = spread.panorama.params;
    spread.state =
        add_marker(std::move(spread.state), spread.panorama, spread.places[2].hill, 400, left.y);
    EXPECT_NE(spread.state.fit_info.find("times farther from the image center than"),
              std::string::npos)
        << spread.state.fit_info;
    // Only the first marker stays, and the view is the one its single fit gave.
    EXPECT_EQ(spread.state.markers.size(), 1u);
    testing::expect_same_view(spread.panorama.params, single);
}

TEST(MoveMarker, DragsWithoutFittingAndFitsOnceOnTheDrop) {
    Scene scene(3);
    scene.mark(0);
    scene.mark(2);
    const ViewParams fitted = scene.panorama.params;
    const std::size_t sessions = fit_sessions(scene.state);
    const Marker start = scene.state.markers[1];

    // Five drags of (4, -2) add up to (20, -10) on marker 1; dragging only moves the marker and
    // never fits.
    for (int step = 0; step < 5; ++step)
        scene.state = move_marker(std::move(scene.state), 1, 4, -2);
    scene.state = move_marker(std::move(scene.state), 2, 100, 100); // no such marker
    EXPECT_EQ(fit_sessions(scene.state), sessions);
    testing::expect_same_view(scene.panorama.params, fitted);
    EXPECT_DOUBLE_EQ(scene.state.markers[1].x, start.x + 20);
    EXPECT_DOUBLE_EQ(scene.state.markers[1].y, start.y - 10);

    // The drop runs exactly one fit with the moved marker, which stays where it was dropped; the
    // saved pre-drag list is cleared.
    scene.state = drop_marker(std::move(scene.state), scene.panorama);
    EXPECT_EQ(fit_sessions(scene.state), sessions + 1);
    EXPECT_NE(scene.panorama.params.scale, fitted.scale);
    EXPECT_DOUBLE_EQ(scene.state.markers[1].x, start.x + 20);
    EXPECT_FALSE(scene.state.markers_before_drag);
}

TEST(MoveMarker, ADropWhoseFitFailsPutsTheMarkersBack) {
    Scene scene(3);
    scene.mark(0);
    scene.mark(2);
    const std::vector<Marker> placed = scene.state.markers;
    const ViewParams fitted = scene.panorama.params;

    // The right marker dragged far left of the left one.
    const double dx = placed[0].x - placed[1].x - 400;
    scene.state = move_marker(std::move(scene.state), 1, dx / 2, 0);
    scene.state = move_marker(std::move(scene.state), 1, dx / 2, 0);
    // The fit fails on the order, so the drop restores the list saved when the drag began, and the
    // view stays.
    scene.state = drop_marker(std::move(scene.state), scene.panorama);
    EXPECT_EQ(scene.state.fit_info.rfind("fit failed: Wrong marker order", 0), 0u);
    expect_markers(scene.state.markers, placed);
    testing::expect_same_view(scene.panorama.params, fitted);

    // A drag whose pointer was lost leaves its origin behind; a later list of other hills
    // never falls back to it.
    scene.state = move_marker(std::move(scene.state), 0, 50, 0);
    scene.state.markers = {placed[1]};
    // The list now holds another set of hills, so the move saves the current one-marker list
    // instead of keeping the stale origin.
    scene.state = move_marker(std::move(scene.state), 0, 1, 0);
    EXPECT_EQ(scene.state.markers_before_drag->size(), 1u);
    // Puts the two markers back by hand before the next drag.
    scene.state.markers = placed;

    // The next drag starts from the restored list.
    scene.state = move_marker(std::move(scene.state), 1, 3, 0);
    // This drop fits, using the restored list with marker 1 moved by 3 px.
    scene.state = drop_marker(std::move(scene.state), scene.panorama);
    EXPECT_EQ(scene.state.fit_info.rfind("fit: az ", 0), 0u);
    EXPECT_DOUBLE_EQ(scene.state.markers[1].x, placed[1].x + 3);
}

TEST(RemoveNear, RemovesEveryMarkerInReachAndFitsOnce) {
    Scene scene(4);
    for (std::size_t i = 0; i < 4; ++i)
        scene.mark(i);
    scene.state.view.zoom = 0.5; // a reach of 40 image pixels
    const std::vector<Marker> all = scene.state.markers;
    // Markers 1 and 2 put 60 pixels apart, so that a click between them reaches both.
    scene.state.markers[2].x = scene.state.markers[1].x + 60;
    scene.state.markers[2].y = scene.state.markers[1].y;
    const std::size_t sessions = fit_sessions(scene.state);

    const double mid_x = scene.state.markers[1].x + 30;
    const double mid_y = scene.state.markers[1].y;
    // The click is 30 px right of marker 1 and 30 px left of marker 2, and 30 px below both:
    // √(30²+30²) ≈ 42.4 px, beyond the 40 px reach. Nothing is removed and nothing is fitted.
    scene.state = remove_near(std::move(scene.state), scene.panorama, mid_x, mid_y + 30);
    EXPECT_EQ(scene.state.status, NO_MARKER_NEAR); // 42 pixels from both
    EXPECT_EQ(scene.state.markers.size(), 4u);
    EXPECT_EQ(fit_sessions(scene.state), sessions);

    // From the midpoint both markers are 30 px away, so both go in one call with a single fit.
    scene.state = remove_near(std::move(scene.state), scene.panorama, mid_x, mid_y);
    EXPECT_EQ(scene.state.status, MARKER_REMOVED);
    expect_markers(scene.state.markers, {all[0], all[3]});
    EXPECT_EQ(fit_sessions(scene.state), sessions + 1);
    EXPECT_EQ(scene.state.fit_info.rfind("fit: az ", 0), 0u);

    // Markers 0 and 3 were never moved, so their original places hit them; removing the last one
    // leaves nothing to fit, and fit_info is emptied.
    scene.state = remove_near(std::move(scene.state), scene.panorama, all[0].x, all[0].y);
    scene.state = remove_near(std::move(scene.state), scene.panorama, all[3].x, all[3].y);
    EXPECT_TRUE(scene.state.markers.empty());
    EXPECT_EQ(scene.state.fit_info, ""); // the last one gone: nothing to report
}

TEST(MarkOrSearch, MarksTheDotInReachOrOpensFindPeakAtTheClick) {
    Scene scene(3);
    scene.state.view = ViewState{0.5, 30, 40}; // click reach 20 image pixels
    const Hill& dot = scene.panorama.hills[scene.places[1].hill];
    const double x = dot.x, y = dot.y;

    // 21 px right of the dot is just past the 20 px reach, so the find-peak panel opens at the
    // click with an empty query instead of marking.
    scene.state = mark_or_search(std::move(scene.state), scene.panorama, x + 21, y);
    ASSERT_TRUE(scene.state.find_peak);
    EXPECT_TRUE(scene.state.markers.empty());
    // At zoom 0.5 and offset (30, 40), screen x is 30 + 0.5 · (x + 21 + 3000), image x being
    // measured from the centre of a 6000 px wide image.
    EXPECT_DOUBLE_EQ(scene.state.find_peak->screen_x, 30 + 0.5 * (x + 21 + WIDTH / 2.0));
    EXPECT_DOUBLE_EQ(scene.state.find_peak->screen_y, 40 + 0.5 * (y + HEIGHT / 2.0));
    EXPECT_DOUBLE_EQ(scene.state.find_peak->image_x, x + 21);
    EXPECT_EQ(scene.state.find_peak->query, "");

    // A click on the dot closes the panel and marks the peak where the click was.
    scene.state = mark_or_search(std::move(scene.state), scene.panorama, x + 12, y - 12);
    EXPECT_FALSE(scene.state.find_peak);
    expect_markers(scene.state.markers, {{x + 12, y - 12, scene.places[1].hill}});

    // A hidden peak is found only while hidden peaks are shown.
    scene.panorama.hills[scene.places[0].hill].flags |= HIDDEN;
    const Hill& hidden = scene.panorama.hills[scene.places[0].hill];
    const double hx = hidden.x, hy = hidden.y;
    // With show_hidden off, the hidden dot cannot be clicked, so the click opens the panel and
    // adds no marker.
    scene.state = mark_or_search(std::move(scene.state), scene.panorama, hx, hy);
    EXPECT_TRUE(scene.state.find_peak);
    EXPECT_EQ(scene.state.markers.size(), 1u);
    scene.state.show_hidden = true;
    scene.state = mark_or_search(std::move(scene.state), scene.panorama, hx, hy);
    EXPECT_EQ(scene.state.markers.size(), 2u);

    // Without a photo a click means nothing.
    PageState empty;
    empty = mark_or_search(std::move(empty), scene.panorama, hx, hy);
    EXPECT_FALSE(empty.find_peak);
    EXPECT_TRUE(empty.markers.empty());
}

TEST(Hover, NamesThePeakInReachUntilThePointerLeaves) {
    Scene scene(3);
    scene.state.view.zoom = 0.5; // hover reach 40 image pixels
    const Hill& dot = scene.panorama.hills[scene.places[1].hill];
    // 39 px is inside the 40 px reach and 41 px outside; the hover text is the same string
    // hover_text builds for that hill.
    scene.state = hover(std::move(scene.state), scene.panorama, dot.x + 39, dot.y);
    EXPECT_EQ(scene.state.hover, hover_text(scene.panorama, dot));
    EXPECT_EQ(scene.state.hover->rfind(dot.name + " · ", 0), 0u);
    scene.state = hover(std::move(scene.state), scene.panorama, dot.x + 41, dot.y);
    EXPECT_FALSE(scene.state.hover);
    scene.state = hover(std::move(scene.state), scene.panorama, dot.x, dot.y);
    // hover_end clears the text even while the pointer is on a dot.
    scene.state = hover_end(std::move(scene.state));
    EXPECT_FALSE(scene.state.hover);
}

TEST(Distortion, FittedWithFourMarkersAndNeverInCylindricalMode) {
    // The true camera now also has nonzero k0, k1 and x0, which a four-marker fit should recover.
    const ViewParams truth{
        265 * RAD_PER_DEG, 4720, 2 * RAD_PER_DEG, 1.5 * RAD_PER_DEG, 0.03, -0.05, 0.01};
    Scene scene(4, truth);
    scene.state.fit_distortion = true;
    // The starting distortion values differ from the truth, so an unchanged value shows that no
    // distortion fit ran.
    scene.panorama.params.k0 = 0.001;
    scene.panorama.params.k1 = 0.002;
    scene.panorama.params.x0 = 0.003;
    for (std::size_t i = 0; i < 3; ++i)
        scene.mark(i);
    EXPECT_EQ(scene.panorama.params.k0, 0.001); // three markers: no distortion fit
    EXPECT_EQ(scene.panorama.params.x0, 0.003);
    // The fourth marker enables the distortion fit and brings k0, k1 and x0 near the truth.
    scene.mark(3);
    EXPECT_NEAR(scene.panorama.params.k0, truth.k0, 0.01);
    EXPECT_NEAR(scene.panorama.params.k1, truth.k1, 0.02);
    EXPECT_NEAR(scene.panorama.params.x0, truth.x0, 0.005);

    // Switching the setting off fits without distortion again, keeping the fitted values.
    const ViewParams with = scene.panorama.params;
    scene.state.fit_distortion = false;
    std::vector<Marker> markers = scene.state.markers;
    // A direct refit with the same markers and the setting off leaves k0 exactly as fitted.
    scene.state = fit_to_markers(std::move(scene.state), scene.panorama, std::move(markers));
    EXPECT_EQ(scene.panorama.params.k0, with.k0);

    // A cylindrical camera with its own distortion terms starts at its true values; the fit must
    // leave them exactly so, even with four markers and the setting on.
    Scene cylindrical(4,
                      ViewParams{265 * RAD_PER_DEG, 2900, 1 * RAD_PER_DEG, 0, 0.02, -0.01, 0.005},
                      ProjectionType::Cylindrical);
    cylindrical.state.fit_distortion = true;
    cylindrical.panorama.params.k0 = 0.02;
    cylindrical.panorama.params.k1 = -0.01;
    cylindrical.panorama.params.x0 = 0.005;
    for (std::size_t i = 0; i < 4; ++i)
        cylindrical.mark(i);
    EXPECT_EQ(cylindrical.state.fit_info.rfind("fit: az ", 0), 0u);
    EXPECT_EQ(cylindrical.panorama.params.k0, 0.02);
    EXPECT_EQ(cylindrical.panorama.params.k1, -0.01);
    EXPECT_EQ(cylindrical.panorama.params.x0, 0.005);
}

TEST(FindPeakPanel, SearchChooseAndClose) {
    Scene scene(3);
    scene.state = search_peaks(std::move(scene.state), "horn"); // closed: nothing to search
    EXPECT_FALSE(scene.state.find_peak);
    // With the panel closed, choosing is ignored just like searching.
    scene.state = choose_peak(std::move(scene.state), scene.panorama, scene.places[0].hill);
    EXPECT_TRUE(scene.state.markers.empty());

    // FindPeak holds screen place, image place and query; opening it at places[0]'s true place
    // sets where a chosen peak will be marked.
    scene.state.find_peak = FindPeak{100, 200, scene.places[0].x, scene.places[0].y, ""};
    scene.state = search_peaks(std::move(scene.state), "horn");
    EXPECT_EQ(scene.state.find_peak->query, "horn");
    EXPECT_EQ(scene.state.find_peak->screen_x, 100);

    // Choosing marks the hill at the panel's image place, closes the panel and fits.
    scene.state = choose_peak(std::move(scene.state), scene.panorama, scene.places[0].hill);
    EXPECT_FALSE(scene.state.find_peak);
    expect_markers(scene.state.markers,
                   {{scene.places[0].x, scene.places[0].y, scene.places[0].hill}});
    EXPECT_EQ(scene.state.fit_info.rfind("fit: az ", 0), 0u);

    scene.state.find_peak = FindPeak{};
    scene.state = close_find_peak(std::move(scene.state));
    EXPECT_FALSE(scene.state.find_peak);
}

} // namespace
} // namespace tarnik
