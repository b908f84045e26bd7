/*
 * Tests the pointer-gesture logic, where pointer_down, pointer_move, pointer_up and pointer_cancel
 * all update one shared DragState from a pointer id and position. Each returns something that
 * tests false when there is nothing to act on, or else a Gesture whose kind tells the caller what
 * happened. The tests pin the 3-pixel line between a click and a pan, grabbing markers within 12
 * pixels, hover only while nothing is pressed, two-finger pinch falling back to pan, and how
 * unseen or cancelled touches join or leave the pointer set.
 */
#include "interface/logic/gestures.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnik {
namespace {

using Kind = Gesture::Kind;

TEST(Gestures, APressWithoutDragClicksOnceAtTheRelease) {
    DragState drag;
    EXPECT_TRUE(pointer_down(drag, {1, {100, 100}}, {}));
    EXPECT_FALSE(pointer_move(drag, {1, {102, 101}}, false)); // within 3 pixels: nothing
    // The click is reported at the release point (102, 101), not at the press, because the 2-by-1
    // pixel move stayed under the threshold.
    auto up = pointer_up(drag, {1, {102, 101}});
    ASSERT_TRUE(up);
    EXPECT_EQ(up->kind, Kind::Click);
    EXPECT_EQ(up->at.x, 102);
    // After the release the state is back to no gesture and the pointer is forgotten, so the next
    // press starts fresh.
    EXPECT_EQ(drag.kind, DragState::Kind::None);
    EXPECT_TRUE(drag.pointers.empty());
}

TEST(Gestures, PastThreePixelsThePressPansFromTheStepThatCrossed) {
    DragState drag;
    pointer_down(drag, {1, {100, 100}}, {});
    EXPECT_FALSE(pointer_move(drag, {1, {102, 100}}, false));
    // Five pixels from the press crosses the threshold, but dx is measured from the previous
    // position 102, giving 3 rather than 5.
    auto pan = pointer_move(drag, {1, {105, 100}}, false);
    ASSERT_TRUE(pan);
    EXPECT_EQ(pan->kind, Kind::Pan);
    EXPECT_EQ(pan->dx, 3); // the earlier 2-pixel step is dropped
    pan = pointer_move(drag, {1, {105, 90}}, false);
    ASSERT_TRUE(pan);
    EXPECT_EQ(pan->dy, -10);
    // Ending a pan reports nothing, so no click follows a drag.
    EXPECT_FALSE(pointer_up(drag, {1, {105, 90}}));
}

TEST(Gestures, MarkersAreGrabbedWithinTwelvePixelsLatestFirst) {
    const Point markers[] = {{100, 100}, {105, 100}};
    DragState drag;
    pointer_down(drag, {1, {111, 100}}, markers); // 6 and 11 pixels: the later one
    EXPECT_EQ(drag.kind, DragState::Kind::Marker);
    // Index 1 is the later entry in the markers array, at 6 pixels here.
    EXPECT_EQ(drag.marker, 1u);
    EXPECT_FALSE(pointer_up(drag, {1, {111, 100}})); // never moved: nothing

    pointer_down(drag, {1, {117, 100}}, markers); // 12 pixels from the nearer one
    // Exactly 12 pixels does not grab, so the bound is strict and the press becomes a pan.
    EXPECT_EQ(drag.kind, DragState::Kind::Pan);
    pointer_up(drag, {1, {117, 100}});

    // (100, 111) is 11 pixels from marker 0 and about 12.1 from marker 1, so marker 0 is grabbed.
    pointer_down(drag, {1, {100, 111}}, markers);
    auto move = pointer_move(drag, {1, {100, 121}}, false);
    ASSERT_TRUE(move);
    EXPECT_EQ(move->kind, Kind::MarkerMove);
    EXPECT_EQ(move->marker, 0u);
    EXPECT_EQ(move->dy, 10);
    auto drop = pointer_up(drag, {1, {100, 121}});
    ASSERT_TRUE(drop);
    EXPECT_EQ(drop->kind, Kind::MarkerDrop);
}

TEST(Gestures, HoverOnlyWithoutAGesture) {
    DragState drag;
    // With no press held, a move reports Hover.
    auto hover = pointer_move(drag, {1, {5, 6}}, false);
    ASSERT_TRUE(hover);
    EXPECT_EQ(hover->kind, Kind::Hover);
    pointer_down(drag, {1, {5, 6}}, {});
    // Once pressed, a 1-pixel move is under the threshold and reports neither hover nor pan.
    EXPECT_FALSE(pointer_move(drag, {1, {6, 6}}, false));
}

TEST(Gestures, PinchZoomsFromItsSecondStepAndLiftingOneFingerPans) {
    DragState drag;
    pointer_down(drag, {1, {100, 100}}, {});
    // A second finger reports nothing and clears any single-pointer gesture.
    EXPECT_FALSE(pointer_down(drag, {2, {200, 100}}, {}));
    EXPECT_EQ(drag.kind, DragState::Kind::None);
    // The first step only records the distance.
    EXPECT_FALSE(pointer_move(drag, {2, {200, 100}}, true));
    // The finger gap grows from 100 to 200, so factor is 2; the midpoint moves from 150 to 200, so
    // at.x is 200 and dx is 50.
    auto pinch = pointer_move(drag, {2, {300, 100}}, true);
    ASSERT_TRUE(pinch);
    EXPECT_EQ(pinch->kind, Kind::Pinch);
    EXPECT_DOUBLE_EQ(pinch->factor, 2);
    EXPECT_DOUBLE_EQ(pinch->at.x, 200);
    EXPECT_DOUBLE_EQ(pinch->dx, 50);

    EXPECT_FALSE(pointer_up(drag, {2, {300, 100}})); // no click
    // The finger left down turns into a pan and measures from its own last position, 100.
    EXPECT_EQ(drag.kind, DragState::Kind::Pan);
    auto pan = pointer_move(drag, {1, {101, 100}}, false);
    ASSERT_TRUE(pan);
    EXPECT_EQ(pan->kind, Kind::Pan);
    EXPECT_EQ(pan->dx, 1);
    EXPECT_FALSE(pointer_up(drag, {1, {101, 100}}));
}

TEST(Gestures, AnUnseenTouchJoinsAndCancelForgets) {
    DragState drag;
    pointer_down(drag, {1, {0, 0}}, {});
    pointer_move(drag, {7, {50, 0}}, true); // pressed touch whose press was not seen
    EXPECT_EQ(drag.pointers.size(), 2u);
    // Joining as a second pressed pointer starts a pinch.
    EXPECT_TRUE(drag.pinch);
    // Cancelling one of two pointers ends the pinch; cancelling the last one resets the state
    // completely.
    pointer_cancel(drag, 7);
    EXPECT_FALSE(drag.pinch);
    pointer_cancel(drag, 1);
    EXPECT_EQ(drag.kind, DragState::Kind::None);
    EXPECT_TRUE(drag.pointers.empty());
}

} // namespace
} // namespace tarnik
