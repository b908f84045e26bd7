#pragma once
// Canvas zoom and pan arithmetic (screen pixels of the canvas, image pixels of the photo).

#include "interface/logic/state.hpp"

#include <optional>

namespace tarnik {

inline constexpr double ZOOM_MIN = 0.02;
inline constexpr double ZOOM_MAX = 64;
inline constexpr double ZOOM_STEP = 1.4;

// Canvas box assumed while the canvas element does not exist yet.
inline constexpr double DEFAULT_BOX_W = 800;
inline constexpr double DEFAULT_BOX_H = 600;

// The whole photo (w × h image pixels) centred in a box of box_w × box_h screen pixels, as
// large as fits; nothing when either size is empty. No zoom limits apply.
std::optional<ViewState> fit_to_window(double box_w, double box_h, double w, double h);

// `view` zoomed by `factor` (the result limited to ZOOM_MIN … ZOOM_MAX) so that the point under
// the anchor (ax, ay), in screen pixels, stays in place.
ViewState zoom_at(const ViewState& view, double factor, double ax, double ay);

} // namespace tarnik
