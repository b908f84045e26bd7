#pragma once
// The values shown in the controls, in the units the user sees (degrees, metres). A mirror for
// display and input: the panorama holds the truth.

#include "core/panorama.hpp"

#include <cstdint>

namespace tarnik {

struct UiParams {
    double latitude = 0;      // degrees north
    double longitude = 0;     // degrees east
    double height = 0;        // metres
    double azimuth = 0;       // degrees
    double focal_35mm = 50;   // millimetres, 35 mm equivalent
    double pitch = 0;         // degrees
    double roll = 0;          // degrees
    double visibility = 0.04; // slider value 0.01 … 0.1; height_dist_ratio = 0.11 − visibility
    float label_size = 12;    // pixels
};

// An azimuth in radians as degrees in [0, 360).
double heading_degrees(double radians);

// The control values that show the panorama's view of a photo `image_width` pixels wide;
// label_size is the user's and stays `label_size`.
UiParams ui_params_from(const Panorama& panorama, std::uint32_t image_width, float label_size);

} // namespace tarnik
