#include "interface/logic/history.hpp"

#include "core/numbers.hpp"
#include "interface/logic/hill_db.hpp"
#include "interface/logic/marker_actions.hpp"
#include "interface/logic/panel_actions.hpp"
#include "interface/logic/view_actions.hpp"
#include "interface/logic/view_math.hpp"
#include "tests/support/alpine_scene.hpp"
#include "tests/support/view_expect.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnik {
namespace {

constexpr std::uint32_t WIDTH = 6000;
constexpr std::uint32_t HEIGHT = 4000;
const ViewParams TRUTH{265 * RAD_PER_DEG, 4720, 2 * RAD_PER_DEG, 1.5 * RAD_PER_DEG};

// What the user sees at one moment: the state's user part, the camera and where the first
// marked peak's dot is drawn.
struct Seen {
    std::vector<Marker> markers;
    UiParams params;
    std::uint32_t projection_index = 0;
    std::string fit_info;
    ViewParams camera;
    double dot_x = NAN, dot_y = NAN;
};

// Gornergrat seen through a photo whose camera is not yet known, with a history that follows
// every stored state as the page does.
struct Session {
    Panorama panorama;
    PageState state;
    History history;
    std::vector<std::size_t> summits;
    std::size_t watched = 0; // a summit whose dot moves with every change of the view

    Session() : panorama(testing::gornergrat_panorama(ProjectionType::Rectilinear, TRUTH)) {
        summits = testing::spread_summits(panorama, WIDTH, HEIGHT, 3);
        watched = summits.at(1);
        panorama.params.c_view += 2 * RAD_PER_DEG;
        panorama.params.scale *= 1.1;
        update_visible_mountains(panorama);
        state.photo_id = 1;
        state.image_w = WIDTH;
        state.image_h = HEIGHT;
        state.view = ViewState{0.2, 10, 20};
        follow(history, state, panorama);
    }

    // An intent that is not a step of its own (a drag's move, a slider still held).
    template <class Action> void act(Action action) {
        state = action(std::move(state), panorama);
        follow(history, state, panorama);
    }
    // An intent that ends a step.
    template <class Action> void step(Action action) {
        act(action);
        commit(history, state, panorama);
    }
    void undo() { state = tarnik::undo(history, std::move(state), panorama); }
    void redo() { state = tarnik::redo(history, std::move(state), panorama); }

    Seen seen() const {
        const Hill& dot = panorama.hills[watched];
        return {state.markers,  state.params,    state.projection_index,
                state.fit_info, panorama.params, dot.x,
                dot.y};
    }
};

void expect_seen(const Seen& actual, const Seen& expected, const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(actual.markers, expected.markers);
    EXPECT_EQ(actual.params.azimuth, expected.params.azimuth);
    EXPECT_EQ(actual.params.focal_35mm, expected.params.focal_35mm);
    EXPECT_EQ(actual.params.pitch, expected.params.pitch);
    EXPECT_EQ(actual.params.roll, expected.params.roll);
    EXPECT_EQ(actual.projection_index, expected.projection_index);
    EXPECT_EQ(actual.fit_info, expected.fit_info);
    testing::expect_same_view(actual.camera, expected.camera);
    // The panorama was recomputed for the restored camera, not only given its numbers.
    EXPECT_NEAR(actual.dot_x, expected.dot_x, 1e-6);
    EXPECT_NEAR(actual.dot_y, expected.dot_y, 1e-6);
}

// Places of the summits as the true camera shows them.
std::vector<Point> true_places(const Session& s) {
    Panorama truth = testing::gornergrat_panorama(ProjectionType::Rectilinear, TRUTH);
    std::vector<Point> places;
    for (std::size_t hill : s.summits)
        places.push_back({truth.hills[hill].x, truth.hills[hill].y});
    return places;
}

TEST(History, UndoAndRedoWalkThroughMarkerAddDragRemoveAndASlider) {
    Session s;
    const std::vector<Point> at = true_places(s);
    std::vector<Seen> seen{s.seen()};
    auto mark = [&](std::size_t i) {
        return [&, i](PageState state, Panorama& p) {
            return add_marker(std::move(state), p, s.summits[i], at[i].x, at[i].y);
        };
    };
    s.step(mark(0));
    seen.push_back(s.seen());
    s.step(mark(2));
    seen.push_back(s.seen());
    // A drag: many moves, one step when dropped.
    for (int i = 0; i < 5; ++i) {
        s.act([](PageState state, Panorama&) { return move_marker(std::move(state), 1, 6, -3); });
    }
    s.step([](PageState state, Panorama& p) { return drop_marker(std::move(state), p); });
    seen.push_back(s.seen());
    // The Pitch slider held and moved, committed when let go.
    for (double pitch : {1.0, 2.0, 3.5}) {
        s.act([=](PageState state, Panorama& p) {
            return set_control(std::move(state), p, Control::Pitch, pitch);
        });
    }
    s.step([](PageState state, Panorama&) { return state; });
    seen.push_back(s.seen());
    const Marker last = s.state.markers.back();
    s.step([&](PageState state, Panorama& p) {
        return remove_near(std::move(state), p, last.x, last.y);
    });
    seen.push_back(s.seen());
    ASSERT_EQ(s.state.markers.size(), 1u);
    ASSERT_EQ(s.history.undo.size(), 5u);

    for (std::size_t i = seen.size() - 1; i-- > 0;) {
        s.undo();
        expect_seen(s.seen(), seen[i], ("undo to " + std::to_string(i)).c_str());
    }
    s.undo(); // nothing earlier: nothing changes
    expect_seen(s.seen(), seen[0], "undo past the start");
    for (std::size_t i = 1; i < seen.size(); ++i) {
        s.redo();
        expect_seen(s.seen(), seen[i], ("redo to " + std::to_string(i)).c_str());
    }
    s.redo();
    expect_seen(s.seen(), seen.back(), "redo past the end");
}

TEST(History, RestoresOnlyTheUsersPartOfThePage) {
    Session s;
    const std::vector<Point> at = true_places(s);
    s.step([&](PageState state, Panorama& p) {
        return add_marker(std::move(state), p, s.summits[0], at[0].x, at[0].y);
    });
    const Seen marked = s.seen();
    s.step(
        [](PageState state, Panorama& p) { return choose_projection(std::move(state), p, "1"); });
    // Not steps: zoom, the visibility and label size, messages, the track.
    s.act([](PageState state, Panorama&) { return zoom_by(std::move(state), 2, CanvasBox{}); });
    s.act([](PageState state, Panorama& p) {
        state = set_control(std::move(state), p, Control::LabelSize, 20);
        state.track_hills = {1, 2, 3};
        state.status = "Track t.gpx: 3 points";
        return state;
    });
    const PageState before_undo = s.state;

    s.undo();
    EXPECT_EQ(s.panorama.projection_type, ProjectionType::Rectilinear);
    expect_seen(s.seen(), marked, "projection undone");
    EXPECT_EQ(s.state.view.zoom, before_undo.view.zoom);
    EXPECT_EQ(s.state.params.label_size, 20);
    EXPECT_EQ(s.state.track_hills, before_undo.track_hills);
    EXPECT_EQ(s.state.status, before_undo.status);
    EXPECT_GT(s.state.layout_tick, before_undo.layout_tick); // the compass redraws
}

TEST(History, CommitsOnlyChangesAndDropsRedoOnANewChange) {
    Session s;
    auto azimuth = [](double value) {
        return [=](PageState state, Panorama& p) {
            return set_control(std::move(state), p, Control::Azimuth, value);
        };
    };
    s.step([](PageState state, Panorama&) { return state; }); // a click that changed nothing
    EXPECT_TRUE(s.history.undo.empty());
    s.step(azimuth(100));
    s.step(azimuth(110));
    s.step(azimuth(110));
    EXPECT_EQ(s.history.undo.size(), 2u);

    s.undo();
    EXPECT_EQ(s.state.params.azimuth, 100);
    s.step(azimuth(120)); // a new change: 110 can no longer be redone
    s.redo();
    EXPECT_EQ(s.state.params.azimuth, 120);

    // A change not yet committed (a slider still held) is undone as a step of its own, and can
    // be redone.
    s.act(azimuth(130));
    s.undo();
    EXPECT_EQ(s.state.params.azimuth, 120);
    s.redo();
    EXPECT_EQ(s.state.params.azimuth, 130);
    EXPECT_NEAR(s.panorama.params.c_view, 130 * RAD_PER_DEG, 1e-12);
}

TEST(History, KeepsTheLastHundredSteps) {
    Session s;
    for (int i = 1; i <= 150; ++i) {
        s.step([=](PageState state, Panorama& p) {
            return set_control(std::move(state), p, Control::Roll, i * 0.05);
        });
    }
    for (int i = 0; i < 120; ++i)
        s.undo();
    EXPECT_DOUBLE_EQ(s.state.params.roll, 50 * 0.05);
    EXPECT_DOUBLE_EQ(s.panorama.params.c_roll, 50 * 0.05 * RAD_PER_DEG);
}

TEST(History, ANewPhotoOrHillListStartsAfresh) {
    Session s;
    auto roll = [](PageState state, Panorama& p) {
        return set_control(std::move(state), p, Control::Roll, 2);
    };
    s.step(roll);
    s.act([](PageState state, Panorama&) {
        state.photo_id = 2;
        return state;
    });
    s.undo();
    EXPECT_EQ(s.state.params.roll, 2);

    s.step([](PageState state, Panorama& p) {
        return set_control(std::move(state), p, Control::Roll, 3);
    });
    // The list loaded anew (the markers' indices would mean other peaks now).
    s.act([](PageState state, Panorama& p) {
        return hill_list_loaded(std::move(state), p, DbLoad{true, "Hill database: 1 peak", {}});
    });
    s.undo();
    EXPECT_EQ(s.state.params.roll, 3);
    EXPECT_TRUE(s.history.undo.empty());
}

} // namespace
} // namespace tarnik
