#pragma once
// Turning pointer input on the canvas into gestures: click, pan, marker drag and drop, hover and
// two-finger pinch. All positions are screen pixels of the canvas; the browser converts the
// gestures' points into the image frame.

#include "interface/logic/view_math.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace tarnik {

inline constexpr double DRAG_THRESHOLD = 3; // screen pixels a press may move and still click
inline constexpr double MARKER_GRAB_RADIUS = 12;

struct PointerPosition {
    int id = 0;
    Point at;
};

// The canvas's own gesture state, kept across events (not a render input).
struct DragState {
    enum class Kind { None, Pan, Marker };
    std::vector<PointerPosition> pointers; // the pointers that are down, in order of pressing
    Kind kind = Kind::None;
    std::size_t marker = 0; // the grabbed marker, while kind is Marker
    Point start;            // where the gesture's press was
    Point last;             // the previous move
    bool moved = false;     // moved past the threshold, or became a multi-pointer gesture
    struct Pinch {
        double distance;
        Point centre;
    };
    std::optional<Pinch> pinch; // the previous pinch step
};

// What the application is told.
struct Gesture {
    enum class Kind { Pan, Click, MarkerMove, MarkerDrop, Hover, Pinch };
    Kind kind;
    Point at;      // Click, Hover: the pointer; Pinch: the centre
    double dx = 0; // Pan, MarkerMove, Pinch: the shift in screen pixels
    double dy = 0;
    double factor = 1;      // Pinch
    std::size_t marker = 0; // MarkerMove
};

// A press. `markers` are the markers' screen positions in placement order (empty without a
// photo); the last one within reach is grabbed. Returns whether the pointer should be captured.
bool pointer_down(DragState& drag, PointerPosition pointer, std::span<const Point> markers);

// A move; `pressed_touch` tells a touch pointer with a button down, which joins the gesture
// even when its press was not seen.
std::optional<Gesture> pointer_move(DragState& drag, PointerPosition pointer, bool pressed_touch);

// A release at the pointer's position.
std::optional<Gesture> pointer_up(DragState& drag, PointerPosition pointer);

// A pointer lost without release: forgotten, no gesture.
void pointer_cancel(DragState& drag, int id);

// Escape: the gesture in progress ends here, and the pointers still down start nothing until
// they are pressed again. Returns whether a marker was being dragged (its move is then the
// application's to undo).
bool cancel_drag(DragState& drag);

} // namespace tarnik
