/*
 * Converts the panorama's view, held in radians, scale and height_dist_ratio, into control values
 * in degrees, millimetres and slider units.
 */
#include "interface/logic/ui_params.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

double heading_degrees(double radians) {
    double d = std::fmod(radians / RAD_PER_DEG, 360.0);
    if (d < 0) d += 360.0;
    // Rounding can leave exactly 360 after adding 360 to a tiny negative value; it is shown as 0.
    return d >= 360.0 ? 0.0 : d;
}

UiParams ui_params_from(const Panorama& panorama, std::uint32_t image_width, float label_size) {
    const ViewParams& p = panorama.params;
    UiParams ui;
    ui.latitude = panorama.view_lat / RAD_PER_DEG;
    ui.longitude = panorama.view_lon / RAD_PER_DEG;
    ui.height = panorama.view_height;
    ui.azimuth = heading_degrees(p.c_view);
    ui.focal_35mm =
        std::clamp(focal_from_scale(p.scale, std::max<double>(image_width, 1)), 1.0, 300.0);
    ui.pitch = p.c_pitch / RAD_PER_DEG;
    ui.roll = p.c_roll / RAD_PER_DEG;
    // Inverse of height_dist_ratio = 0.11 − visibility, clamped to the slider's range.
    ui.visibility = std::clamp(0.11 - panorama.height_dist_ratio, 0.01, 0.1);
    ui.label_size = label_size;
    return ui;
}

} // namespace tarnik
