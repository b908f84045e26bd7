#pragma once
// The three frames of the canvas and the conversions between them, and zoom and pan arithmetic.
//   image:   pixels of the photo at full resolution from its centre, x right, y down;
//   screen:  CSS pixels from the canvas element's top-left corner;
//   backing: device pixels of the canvas's drawing buffer (screen × device pixel ratio).

#include "interface/logic/state.hpp"

#include <optional>

namespace tarnik {

inline constexpr double ZOOM_MIN = 0.02;
inline constexpr double ZOOM_MAX = 64;
inline constexpr double ZOOM_STEP = 1.4;

// Canvas box assumed while the canvas element does not exist yet.
inline constexpr double DEFAULT_BOX_W = 800;
inline constexpr double DEFAULT_BOX_H = 600;

struct Point {
    double x = 0;
    double y = 0;
};

// What the conversions need: the zoom and pan, the photo's size and the device pixel ratio.
struct ViewFrame {
    ViewState view;
    double image_w = 0; // pixels
    double image_h = 0;
    double ratio = 1; // device pixels per CSS pixel
};

Point screen_from_image(const ViewFrame& frame, Point image);
Point image_from_screen(const ViewFrame& frame, Point screen);
Point backing_from_screen(const ViewFrame& frame, Point screen);
Point screen_from_backing(const ViewFrame& frame, Point backing);

// The whole photo (w × h image pixels) centred in a box of box_w × box_h screen pixels, as
// large as fits; nothing when either size is empty. No zoom limits apply.
std::optional<ViewState> fit_to_window(double box_w, double box_h, double w, double h);

// `view` zoomed by `factor` (the result limited to ZOOM_MIN … ZOOM_MAX) so that the point under
// the anchor (ax, ay), in screen pixels, stays in place.
ViewState zoom_at(const ViewState& view, double factor, double ax, double ay);

} // namespace tarnik
