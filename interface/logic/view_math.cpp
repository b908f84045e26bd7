/*
 * Converts points between the image, screen and backing frames, and does the fit and anchored-zoom
 * arithmetic that produces the ViewState those conversions read. Screen is pan + zoom × (image +
 * half the photo's size), so image_from_screen is its inverse as long as zoom is not zero. Backing
 * differs from screen only by the device pixel ratio.
 */
#include "interface/logic/view_math.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

Point screen_from_image(const ViewFrame& frame, Point image) {
    const ViewState& v = frame.view;
    return {v.pan_x + v.zoom * (image.x + frame.image_w / 2),
            v.pan_y + v.zoom * (image.y + frame.image_h / 2)};
}

Point image_from_screen(const ViewFrame& frame, Point screen) {
    const ViewState& v = frame.view;
    return {(screen.x - v.pan_x) / v.zoom - frame.image_w / 2,
            (screen.y - v.pan_y) / v.zoom - frame.image_h / 2};
}

Point backing_from_screen(const ViewFrame& frame, Point screen) {
    return {screen.x * frame.ratio, screen.y * frame.ratio};
}

Point screen_from_backing(const ViewFrame& frame, Point backing) {
    return {backing.x / frame.ratio, backing.y / frame.ratio};
}

std::optional<ViewState> fit_to_window(double box_w, double box_h, double w, double h) {
    // The negated tests also refuse NaN box sizes. A NaN photo size gets through, and the isnan
    // choice below then uses the other side alone.
    if (!(box_w > 0) || !(box_h > 0) || w == 0 || h == 0) return std::nullopt;
    double by_height = box_h / h;
    double by_width = box_w / w;
    double zoom = std::isnan(by_height)  ? by_width
                  : std::isnan(by_width) ? by_height
                                         : std::min(by_height, by_width);
    // Example: a box of 800×600 and a photo of 4000×2000 give zoom min(0.3, 0.2) = 0.2, with pan
    // (0, (600 − 400) / 2 = 100).
    return ViewState{zoom, (box_w - zoom * w) / 2, (box_h - zoom * h) / 2};
}

ViewState zoom_at(const ViewState& view, double factor, double ax, double ay) {
    double zoom = std::clamp(view.zoom * factor, ZOOM_MIN, ZOOM_MAX);
    // Without a zoom to scale from (no photo yet) the offsets stay as they are.
    double ratio = view.zoom > 0 ? zoom / view.zoom : 1;
    // The anchor's distance from the pan scales by the zoom ratio, so the image point under the
    // anchor stays put. Example: zoom 1 → 2 at ax 100 with pan_x 0 gives pan_x 100 − 100 × 2 =
    // −100, and that point still lands at −100 + 2 × 100 = 100.
    return ViewState{zoom, ax - (ax - view.pan_x) * ratio, ay - (ay - view.pan_y) * ratio};
}

} // namespace tarnik
