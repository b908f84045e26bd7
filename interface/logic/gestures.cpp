/*
 * Keeps the pointers that are down in a DragState and turns each move and release into at most one
 * Gesture. A single press becomes a pan or a marker drag, moves past the threshold report steps,
 * and two pointers report pinches. The release turns an unmoved pan into a click and a moved
 * marker drag into a drop.
 */
#include "interface/logic/gestures.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

void forget(DragState& drag, int id) {
    std::erase_if(drag.pointers, [&](const PointerPosition& p) { return p.id == id; });
}

} // namespace

bool pointer_down(DragState& drag, PointerPosition pointer, std::span<const Point> markers) {
    DragState::Kind kind = DragState::Kind::Pan;
    std::size_t grabbed = 0;
    // Searched from the last marker down, so when markers overlap the one placed latest is
    // grabbed.
    for (std::size_t i = markers.size(); i-- > 0;) {
        if (distance(markers[i], pointer.at) < MARKER_GRAB_RADIUS) {
            kind = DragState::Kind::Marker;
            grabbed = i;
            break;
        }
    }
    forget(drag, pointer.id);
    drag.pointers.push_back(pointer);
    if (drag.pointers.size() > 1) {
        // A second finger: no click and no marker drag from here on.
        drag.moved = true;
        drag.pinch.reset();
        drag.kind = DragState::Kind::None;
        return false;
    }
    drag.moved = false;
    drag.start = drag.last = pointer.at;
    drag.kind = kind;
    drag.marker = grabbed;
    return true;
}

std::optional<Gesture> pointer_move(DragState& drag, PointerPosition pointer, bool pressed_touch) {
    auto known = std::find_if(drag.pointers.begin(), drag.pointers.end(),
                              [&](const PointerPosition& p) { return p.id == pointer.id; });
    if (known != drag.pointers.end()) {
        known->at = pointer.at;
    } else if (pressed_touch) {
        drag.pointers.push_back(pointer);
    }

    if (drag.pointers.size() >= 2) {
        Point a = drag.pointers[0].at, b = drag.pointers[1].at;
        double d = distance(a, b);
        Point centre{(a.x + b.x) / 2, (a.y + b.y) / 2};
        std::optional<Gesture> step;
        // The first two-pointer move only records the distance and centre, and a Pinch is reported
        // from the next move on. Its factor is the current distance over the previous one, so 120
        // px after 100 px gives 1.2. Distances of 1 px or less are not divided by.
        if (drag.pinch && d > 1.0 && drag.pinch->distance > 1.0) {
            step = Gesture{Gesture::Kind::Pinch, centre, centre.x - drag.pinch->centre.x,
                           centre.y - drag.pinch->centre.y, d / drag.pinch->distance};
        }
        drag.pinch = DragState::Pinch{d, centre};
        drag.moved = true;
        return step;
    }
    // With no press tracked, a move is reported as a hover at the pointer.
    if (drag.kind == DragState::Kind::None) return Gesture{Gesture::Kind::Hover, pointer.at};

    Point previous = drag.last;
    drag.last = pointer.at;
    // Once past the threshold the gesture stays moved even if the pointer comes back; until then
    // nothing is reported, so a small wobble still ends as a click.
    if (distance(pointer.at, drag.start) > DRAG_THRESHOLD) drag.moved = true;
    if (!drag.moved) return std::nullopt;
    // The step is measured from the previous move, which is recorded even before the threshold is
    // passed, so the pixels moved before then are never reported.
    double dx = pointer.at.x - previous.x, dy = pointer.at.y - previous.y;
    if (drag.kind == DragState::Kind::Marker) {
        return Gesture{Gesture::Kind::MarkerMove, pointer.at, dx, dy, 1, drag.marker};
    }
    return Gesture{Gesture::Kind::Pan, pointer.at, dx, dy};
}

std::optional<Gesture> pointer_up(DragState& drag, PointerPosition pointer) {
    forget(drag, pointer.id);
    DragState::Kind ended = drag.kind;
    if (drag.pointers.empty()) {
        drag.pinch.reset();
        drag.kind = DragState::Kind::None;
    } else if (drag.pointers.size() == 1) {
        // Lifting one finger of a pinch goes on as a pan, never as a click.
        drag.pinch.reset();
        drag.kind = DragState::Kind::Pan;
        drag.last = drag.pointers.front().at;
        drag.moved = true;
    } else {
        drag.kind = DragState::Kind::None;
    }
    if (ended == DragState::Kind::Pan && !drag.moved)
        return Gesture{Gesture::Kind::Click, pointer.at};
    if (ended == DragState::Kind::Marker && drag.moved) {
        return Gesture{Gesture::Kind::MarkerDrop, pointer.at};
    }
    return std::nullopt;
}

void pointer_cancel(DragState& drag, int id) {
    forget(drag, id);
    if (drag.pointers.size() < 2) drag.pinch.reset();
    if (drag.pointers.empty()) drag.kind = DragState::Kind::None;
}

bool cancel_drag(DragState& drag) {
    const bool marker = drag.kind == DragState::Kind::Marker && drag.moved;
    drag = DragState{};
    return marker;
}

} // namespace tarnik
