#pragma once
// The records of the application's state that are plain values besides UiParams: the view
// values given in the page URL, the canvas zoom and pan, the user's markers, the Find Peak panel
// and the lists the canvas view draws.

#include "interface/logic/ui_params.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace tarnik {

// View values from the page URL, applied to every photo loaded while the page is open.
struct Overrides {
    std::optional<double> az;    // degrees
    std::optional<double> pitch; // degrees
    std::optional<double> roll;  // degrees
    std::optional<double> focal; // millimetres, 35 mm equivalent
    std::optional<double> vis;   // visibility slider value
    // The rest of a view, as a link to it carries them.
    std::optional<double> lat;    // degrees
    std::optional<double> lon;    // degrees
    std::optional<double> height; // metres
    std::optional<double> proj;   // 1 cylindrical, anything else rectilinear
    std::optional<double> k0;     // distortion
    std::optional<double> k1;
    std::optional<double> x0;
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
    bool operator==(const Marker&) const = default;
};

// The open Find Peak panel: where the user clicked and what is searched.
struct FindPeak {
    double screen_x = 0; // canvas CSS pixels
    double screen_y = 0;
    double image_x = 0; // image pixels from the centre
    double image_y = 0;
    std::string query;
};

// One visible peak as drawn (image frame).
struct DotView {
    double x = 0;
    double y = 0;
    std::string name;
    bool hidden = false;
    bool marked = false;
    bool operator==(const DotView&) const = default;
};

// One marker as drawn (image frame).
struct MarkerView {
    double x = 0;
    double y = 0;
    std::size_t hill = 0;
    std::string name;
    bool operator==(const MarkerView&) const = default;
};

// One track point as drawn (image frame); size is the stroke width in image pixels before zoom.
// `start` begins a new run of the line (no segment joins it to the point before); `faint` points
// lie so near that GPS noise moves them a good deal.
struct TrackView {
    double x = 0;
    double y = 0;
    double size = 1;
    bool hidden = false;
    bool faint = false;
    bool start = false;
    bool operator==(const TrackView&) const = default;
};

// One point of the terrain's skyline as drawn (image frame); `start` begins a new run of the
// line (after a gap of unknown terrain or of directions out of view).
struct SkylineView {
    double x = 0;
    double y = 0;
    bool start = false;
    bool unsure = false; // terrain is missing along these directions
    bool operator==(const SkylineView&) const = default;
};

} // namespace tarnik
