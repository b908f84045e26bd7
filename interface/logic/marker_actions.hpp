#pragma once
// The user's markers: which peak a pointer position means, the hover text, and the actions of the
// marker gestures. Every change of the marker list fits the view to the new list; a list whose
// fit fails is not stored, so the stored list is always the one the view was fitted to.

#include "core/panorama.hpp"
#include "interface/logic/page_state.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace tarnik {

// Reach of a click on a peak's dot, and of hovering and right-clicking, in screen pixels.
inline constexpr double CLICK_RADIUS = 10;
inline constexpr double HOVER_RADIUS = 20;

inline constexpr const char* MARKER_REMOVED = "Marker removed.";
inline constexpr const char* NO_MARKER_NEAR = "Right-click a marker to remove it.";

// Fits the view to `markers` and stores them as the marker list, with the fit's line, control
// values and console report. After a failed fit the view and the stored list stay as they were.
PageState fit_to_markers(PageState state, Panorama& panorama, std::vector<Marker> markers);

// The hill of the panorama's visible list nearest to the image point (x, y) and strictly closer
// than `radius` image pixels; duplicates and track points never, hidden hills only with
// `include_hidden`. On equal distances the hill met first in the visible list wins.
std::optional<std::size_t> nearest_hill(const Panorama& panorama, double x, double y, double radius,
                                        bool include_hidden);

// "NAME · 2871 m · distance 12.35 km": the hill's name, height and straight-line distance from
// the viewpoint, and " · OpenStreetMap" after a summit fetched from there.
std::string hover_text(const Panorama& panorama, const Hill& hill);
// The same, ending in " · terrain unknown on the way" when terrain is in use and a cell without a
// tile lies between the viewpoint and the hill.
std::string hover_text(const Panorama& panorama, const Hill& hill, const PageTerrain& terrain);

// The hover text of the peak under the image point (x, y), or none.
std::optional<std::string> hover_at(const PageState& state, const Panorama& panorama, double x,
                                    double y);

// The pointer moved over the photo to the image point (x, y): shows hover_at's text.
PageState hover(PageState state, const Panorama& panorama, double x, double y);

// The pointer left the canvas.
PageState hover_end(PageState state);

// A click at the image point (x, y) that grabbed no marker: marks the peak whose dot is there
// (closing the Find Peak panel), or opens the Find Peak panel at the click.
PageState mark_or_search(PageState state, Panorama& panorama, double x, double y);

// Places the marker of `hill` at the image point (x, y), replacing the hill's earlier marker and
// moving it to the end of the list, and fits the view. Duplicates, track points and indices
// outside the hill list are never marked.
PageState add_marker(PageState state, Panorama& panorama, std::size_t hill, double x, double y);

// A dragged marker moved by (dx, dy) image pixels. No fit while dragging; the list from before
// the drag is kept until the drop.
PageState move_marker(PageState state, std::size_t index, double dx, double dy);

// The dragged marker was released: fits the view to the moved list, or, when that fit fails,
// puts the markers back where they were before the drag.
PageState drop_marker(PageState state, Panorama& panorama);

// Escape during a marker drag: the markers go back to where they were before it; no fit (the
// view still is the one fitted to them).
PageState cancel_marker_drag(PageState state);

// A right click at the image point (x, y): removes every marker within reach and fits the view to
// the rest.
PageState remove_near(PageState state, Panorama& panorama, double x, double y);

} // namespace tarnik
