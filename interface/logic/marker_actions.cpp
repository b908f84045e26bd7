/*
 * Turns pointer gestures on the photo into changes of the marker list, each ending in
 * fit_to_markers, which keeps the new list only when the fit reports no error. A reach is given in
 * screen pixels and converted to image pixels by the zoom before nearest_hill searches the visible
 * hills. During a drag, move_marker runs repeatedly without fitting, while markers_before_drag
 * holds the list from the drag's start. drop_marker fits the moved list and cancel_marker_drag
 * puts the saved list back. Actions that replace the list outright clear the saved list.
 */
#include "interface/logic/marker_actions.hpp"

#include "core/numbers.hpp"
#include "interface/logic/fit.hpp"
#include "interface/logic/online_peaks.hpp"
#include "interface/logic/terrain_actions.hpp"
#include "interface/logic/view_math.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnik {

namespace {

// Image pixels for a reach of `screen_pixels` at the current zoom; nothing is in reach without
// a photo on screen.
double image_radius(const PageState& state, double screen_pixels) {
    // Example: a 20-pixel reach at zoom 2 is 10 image pixels, and at zoom 0.5 it is 40. A radius
    // of 0 finds nothing, since no distance is below 0.
    return state.has_photo() && state.view.zoom > 0 ? screen_pixels / state.view.zoom : 0;
}

// Whether `before` can be the list from before a drag of `markers`: the same hills in the same
// order. A list left over from a drag that never ended (its pointer lost) on an earlier photo or
// hill list does not pass.
bool is_drag_origin(const std::optional<std::vector<Marker>>& before,
                    const std::vector<Marker>& markers) {
    // std::equal over both ranges also requires equal lengths, so an added or removed marker
    // breaks the match; positions are not compared because they change during the drag.
    return before && std::equal(before->begin(), before->end(), markers.begin(), markers.end(),
                                [](const Marker& a, const Marker& b) { return a.hill == b.hill; });
}

} // namespace

PageState fit_to_markers(PageState state, Panorama& panorama, std::vector<Marker> markers) {
    // The fit's console lines are appended even when it fails, so the user sees why.
    FitOutcome fit = run_fit(panorama, markers, state.image_w, state.params, state.fit_distortion);
    state.fit_info = std::move(fit.fit_info);
    state.console.insert(state.console.end(), std::make_move_iterator(fit.console.begin()),
                         std::make_move_iterator(fit.console.end()));
    // An empty error marks success, and only then do the control values and the list change.
    // fit_info has already been replaced either way.
    if (fit.error.empty()) {
        state.params = fit.params;
        state.markers = std::move(markers);
    }
    return state;
}

std::optional<std::size_t> nearest_hill(const Panorama& panorama, double x, double y, double radius,
                                        bool include_hidden) {
    std::optional<std::size_t> best;
    // Starting from radius makes the bound strict: a hill exactly at radius never wins, and a
    // later hill at an equal distance never replaces an earlier one.
    double best_distance = radius;
    for (std::size_t index : panorama.visible) {
        const Hill& hill = panorama.hills[index];
        if (hill.flags & (DUPLICATE | TRACK_POINT)) continue;
        if ((hill.flags & ANY_HIDDEN) && !include_hidden) continue;
        double distance = std::hypot(x - hill.x, y - hill.y);
        if (distance < best_distance) {
            best = index;
            best_distance = distance;
        }
    }
    return best;
}

std::string hover_text(const Panorama& panorama, const Hill& hill) {
    std::string text = hill.name + " · " + fixed(hill.height, 0) + " m · distance " +
                       fixed(line_of_sight_distance(panorama, hill) / 1000, 2) + " km";
    if (std::string_view source = hill_source(hill); !source.empty()) {
        text += " · ";
        text += source;
    }
    return text;
}

std::string hover_text(const Panorama& panorama, const Hill& hill, const PageTerrain& terrain) {
    std::string text = hover_text(panorama, hill);
    // Hills already hidden by terrain never get the unknown-terrain note.
    if (!(hill.flags & TERRAIN_HIDDEN) &&
        terrain_unknown_before(terrain, hill.alph, hill.dist * MEAN_EARTH_RADIUS))
        text += " · terrain unknown on the way";
    return text;
}

std::optional<std::string> hover_at(const PageState& state, const Panorama& panorama, double x,
                                    double y) {
    std::optional<std::size_t> hill =
        nearest_hill(panorama, x, y, image_radius(state, HOVER_RADIUS), state.show_hidden);
    if (!hill) return std::nullopt;
    return hover_text(panorama, panorama.hills[*hill], state.terrain);
}

PageState hover(PageState state, const Panorama& panorama, double x, double y) {
    state.hover = hover_at(state, panorama, x, y);
    return state;
}

PageState hover_end(PageState state) {
    state.hover.reset();
    return state;
}

PageState mark_or_search(PageState state, Panorama& panorama, double x, double y) {
    if (!state.has_photo()) return state;
    std::optional<std::size_t> hill =
        nearest_hill(panorama, x, y, image_radius(state, CLICK_RADIUS), state.show_hidden);
    if (hill) {
        state.find_peak.reset();
        return add_marker(std::move(state), panorama, *hill, x, y);
    }
    // With no hill in reach, the panel is anchored at the click's screen position, found through
    // the view transform, and it also keeps the image point.
    ViewFrame frame{state.view, static_cast<double>(state.image_w),
                    static_cast<double>(state.image_h)};
    Point screen = screen_from_image(frame, Point{x, y});
    state.find_peak = FindPeak{screen.x, screen.y, x, y, ""};
    return state;
}

PageState add_marker(PageState state, Panorama& panorama, std::size_t hill, double x, double y) {
    // The bounds and flag checks come before the list is indexed; an invalid hill leaves the state
    // untouched.
    if (hill >= panorama.hills.size() || (panorama.hills[hill].flags & (DUPLICATE | TRACK_POINT)))
        return state;
    std::vector<Marker> markers;
    markers.reserve(state.markers.size() + 1);
    // Dropping the hill's old marker before appending keeps one marker per hill and puts the new
    // marker last.
    std::copy_if(state.markers.begin(), state.markers.end(), std::back_inserter(markers),
                 [&](const Marker& m) { return m.hill != hill; });
    markers.push_back(Marker{x, y, hill});
    state.markers_before_drag.reset();
    return fit_to_markers(std::move(state), panorama, std::move(markers));
}

PageState move_marker(PageState state, std::size_t index, double dx, double dy) {
    if (index >= state.markers.size()) return state;
    // The first move of a drag saves the current list. Later moves find a matching saved list and
    // keep it, so it stays the pre-drag list. A stale list whose hills differ is replaced.
    if (!is_drag_origin(state.markers_before_drag, state.markers))
        state.markers_before_drag = state.markers;
    std::vector<Marker> markers = state.markers;
    markers[index].x += dx;
    markers[index].y += dy;
    state.markers = std::move(markers);
    return state;
}

PageState drop_marker(PageState state, Panorama& panorama) {
    // The moved list is set aside and the stored list is reset to the pre-drag one. A failed fit
    // therefore leaves the pre-drag positions, which match the view.
    std::vector<Marker> moved = state.markers;
    if (is_drag_origin(state.markers_before_drag, moved))
        state.markers = std::move(*state.markers_before_drag);
    state.markers_before_drag.reset();
    return fit_to_markers(std::move(state), panorama, std::move(moved));
}

PageState cancel_marker_drag(PageState state) {
    if (is_drag_origin(state.markers_before_drag, state.markers))
        state.markers = std::move(*state.markers_before_drag);
    state.markers_before_drag.reset();
    return state;
}

PageState remove_near(PageState state, Panorama& panorama, double x, double y) {
    const double radius = image_radius(state, HOVER_RADIUS);
    std::vector<Marker> markers;
    std::copy_if(state.markers.begin(), state.markers.end(), std::back_inserter(markers),
                 [&](const Marker& m) { return !(std::hypot(m.x - x, m.y - y) < radius); });
    if (markers.size() == state.markers.size()) {
        state.status = NO_MARKER_NEAR;
        return state;
    }
    const std::size_t count = state.markers.size();
    state.markers_before_drag.reset();
    state = fit_to_markers(std::move(state), panorama, std::move(markers));
    // A failed fit keeps the old list, so the removal message is set only when the stored list
    // actually shrank.
    if (state.markers.size() < count) state.status = MARKER_REMOVED;
    return state;
}

} // namespace tarnik
