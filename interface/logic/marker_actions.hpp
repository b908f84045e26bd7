#pragma once
// The user's markers: which peak a pointer position means, the hover text, and the actions of the
// marker gestures.

#include "core/panorama.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace tarnik {

// The hill of the panorama's visible list nearest to the image point (x, y) and strictly closer
// than `radius` image pixels; duplicates and track points never, hidden hills only with
// `include_hidden`. On equal distances the hill met first in the visible list wins.
std::optional<std::size_t> nearest_hill(const Panorama& panorama, double x, double y, double radius,
                                        bool include_hidden);

// "NAME · 2871 m · distance 12.35 km": the hill's name, height and straight-line distance from
// the viewpoint.
std::string hover_text(const Panorama& panorama, const Hill& hill);

} // namespace tarnik
