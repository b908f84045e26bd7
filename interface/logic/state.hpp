#pragma once
// The records of the application's state that are plain values: the control values, the view
// values given in the page URL, the canvas zoom and pan, the user's markers and the three lists
// the canvas view draws.

#include <cstddef>
#include <optional>
#include <string>

namespace tarnik {

// The values shown in the controls, in degrees and metres as the user sees them. A mirror for
// display and input: the panorama holds the truth.
struct UiParams {
    double latitude = 0;      // degrees north
    double longitude = 0;     // degrees east
    double height = 0;        // metres
    double azimuth = 0;       // degrees
    double focal_35mm = 50;   // millimetres, 35 mm equivalent
    double pitch = 0;         // degrees
    double roll = 0;          // degrees
    double visibility = 0.04; // slider value, 0.01 to 0.1
    float label_size = 12;    // pixels
};

// View values from the page URL, applied to every photo loaded while the page is open.
struct Overrides {
    std::optional<double> az;    // degrees
    std::optional<double> pitch; // degrees
    std::optional<double> roll;  // degrees
    std::optional<double> focal; // millimetres, 35 mm equivalent
    std::optional<double> vis;   // visibility slider value
};

// Canvas zoom and pan.
struct ViewState {
    double zoom = 0;  // screen pixels per image pixel
    double pan_x = 0; // screen x of the photo's left edge
    double pan_y = 0; // screen y of the photo's top edge
};

// One user mark: where the user placed it (image frame) and the hill it names.
struct Marker {
    double x = 0;
    double y = 0;
    std::size_t hill = 0;
};

// One visible peak as drawn (image frame).
struct DotView {
    double x = 0;
    double y = 0;
    std::string name;
    bool hidden = false;
    bool marked = false;
};

// One marker as drawn (image frame).
struct MarkerView {
    double x = 0;
    double y = 0;
    std::size_t hill = 0;
    std::string name;
};

// One visible track point as drawn (image frame); size is the stroke width in image pixels
// before zoom.
struct TrackView {
    double x = 0;
    double y = 0;
    double size = 1;
    bool hidden = false;
};

} // namespace tarnik
