#pragma once
// The compass strip under the photo: the azimuth scale of the photo as displayed, the eight
// compass points, a pointer at the image centre with its heading, and the drag that turns the
// view. What to draw is worked out here in CSS pixels of the strip, so that the browser only
// plays it onto a 2D context and the drawing is tested natively.

#include "core/panorama.hpp"
#include "interface/logic/page_state.hpp"

#include <string>
#include <vector>

namespace tarnik {

inline constexpr double COMPASS_HEIGHT = 56; // CSS pixels
inline constexpr double COMPASS_DIVIDER_Y = 0.5;
inline constexpr double COMPASS_BASELINE_Y = 46.5;
inline constexpr double COMPASS_TICK_BOTTOM = 46;
inline constexpr double COMPASS_MAJOR_TICK_TOP = 34; // ticks at the compass points
inline constexpr double COMPASS_MINOR_TICK_TOP = 40;
inline constexpr double COMPASS_LABEL_Y = 17;
inline constexpr double COMPASS_POINTER_TOP = 25; // the triangle's upper edge
inline constexpr double COMPASS_POINTER_TIP = 33;
inline constexpr double COMPASS_POINTER_HALF_WIDTH = 6;
inline constexpr double COMPASS_HEADING_DX = 10; // the heading text, right of the pointer
inline constexpr double COMPASS_HEADING_Y = 34;
inline constexpr const char* COMPASS_FONT = "13px system-ui, sans-serif";

// What the compass draws from: the panorama's camera and how the photo lies on the canvas.
struct CompassData {
    ViewParams params;
    double heading = 0;        // c_view in degrees, as is (not brought into [0, 360))
    double zoom = 0;           // screen pixels per image pixel
    double center_x = 0;       // screen x of the image centre
    double max_view_angle = 0; // radians, 0 = no bound
    bool cylindrical = false;
};

CompassData compass_data(const Panorama& panorama, const PageState& state);

// The scale's step in degrees for `pixels_per_degree` screen pixels per degree: the first of
// 1, 2, 5, 10, 15, 30, 45 that spans at least 6 pixels, otherwise 90.
double compass_tick_step(double pixels_per_degree);

// How far from the heading (radians) the scale reaches: π in cylindrical mode, 1.535 in
// rectilinear mode, and never beyond the photo's half field of view when there is one.
double compass_range_limit(bool cylindrical, double max_view_angle);

// "350.0°" for −10, "007.3°" for 7.25: the heading brought into [0, 360), one decimal, five
// characters.
std::string compass_heading_text(double heading_degrees);

struct CompassTick {
    double x = 0;   // rounded to whole pixels
    double top = 0; // the line runs from COMPASS_TICK_BOTTOM up to here
};

struct CompassLabel {
    std::string text;
    double x = 0;        // centre of the text
    bool accent = false; // north is drawn in the accent colour
};

// Everything in CSS pixels of the strip; the player scales the context by `ratio`.
struct CompassDrawing {
    int backing_w = 1; // device pixels of the canvas's drawing buffer
    int backing_h = 1;
    double ratio = 1;
    double width = 0; // the strip's CSS width
    std::vector<CompassTick> ticks;
    std::vector<CompassLabel> labels;
    double pointer_x = 0;      // the image centre
    double pointer_line_x = 0; // the same, rounded, for the line under the triangle
    std::string heading_text;
};

// The compass for a strip `width` CSS pixels wide at device pixel ratio `ratio`.
CompassDrawing build_compass(const CompassData& data, double width, double ratio);

// The heading in degrees while a drag that was pressed at strip x `press_x` with the heading
// `heading_at_press` (degrees) is at strip x `x`: the azimuth under the pointer stays under it.
// The heading at the press when the scale cannot say (no zoom, no photo).
double compass_drag_heading(const CompassData& data, double press_x, double heading_at_press,
                            double x);

} // namespace tarnik
