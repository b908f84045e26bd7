#pragma once
// What the canvas draws, worked out from the page's lists: the backing size, the photo's place,
// the terrain's skyline, track segments, dots and labels (placed by layout_label_y), all in
// backing pixels and in drawing order, so that the browser only plays it onto a 2D context.

#include "interface/logic/state.hpp"
#include "interface/logic/view_math.hpp"

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tarnik {

// Sizes in screen pixels; the player multiplies them by the scene's ratio.
inline constexpr double DOT_OUTER_RADIUS = 4.5;
inline constexpr double DOT_INNER_RADIUS = 2.5;
inline constexpr double DOT_MARGIN = 6;   // dots further outside the canvas are not drawn
inline constexpr double MARKER_TICK = 4;  // half the marker's horizontal leader tick
inline constexpr double MARKER_CROSS = 5; // half the marker cross's arm
inline constexpr double TEXT_RAISE = 3;   // baseline above the underline
inline constexpr double LABEL_GAP = 2;    // between stacked labels
inline constexpr double SKYLINE_WIDTH = 1.5;

// Colours of what is drawn over the photo, as CSS colours: the canvas, the page's exported image
// and the command line's annotated photos all draw with these.
inline constexpr const char* SKYLINE_FALLBACK = "rgb(127, 165, 232)"; // the dark theme's accent
inline constexpr const char* TRACK_SEEN = "rgb(255, 51, 51)";
inline constexpr const char* TRACK_HIDDEN = "rgb(51, 102, 255)";
inline constexpr double TRACK_FAINT_ALPHA = 0.35;
inline constexpr const char* DOT_RIM = "rgba(0, 0, 0, 0.85)";
inline constexpr const char* DOT_SEEN = "rgb(110, 231, 183)";
inline constexpr const char* DOT_HIDDEN = "rgb(150, 150, 150)";
inline constexpr const char* LEADER_MARKER = "rgb(255, 230, 51)";
inline constexpr const char* LEADER_PEAK = "rgba(196, 240, 214, 0.75)";
inline constexpr const char* MARKER_CROSS_COLOUR = "rgb(255, 64, 64)";
inline constexpr const char* TEXT_SHADOW = "rgba(0, 0, 0, 0.85)";
inline constexpr const char* TEXT_MARKER = "rgb(255, 255, 255)";
inline constexpr const char* TEXT_PEAK = "rgb(196, 240, 214)";
// The skyline found in the photo (the canvas only): magenta, which neither the terrain's line, the
// track, the dots nor a landscape's colours use, on a dark rim.
inline constexpr const char* PHOTO_SKYLINE = "rgb(255, 72, 214)";
inline constexpr const char* PHOTO_SKYLINE_RIM = "rgba(0, 0, 0, 0.6)";
inline constexpr double PHOTO_SKYLINE_WIDTH = 2;

// One label to place: anchor point and text width (screen pixels).
struct LabelBox {
    float x = 0;
    float y = 0;
    float width = 0;
    bool enabled = true;
};

// Where a label goes: the underline's length and the vertical offset (≤ 0) of its line.
struct LabelPlace {
    float width = 0;
    float offset = 0;
};

// Stacks labels upwards so that none overlaps a label to its right. Labels come in drawing
// order, rightmost first; each is compared with the earlier ones that overlap it horizontally
// (with 4 pixels to spare) and lifted just above the lowest one it collides with, `line_height`
// being one line's height, for at most 64 rounds.
std::vector<LabelPlace> layout_label_y(std::span<const LabelBox> labels, float line_height);

struct TrackSegment {
    Point from; // backing pixels
    Point to;
    double width = 1; // backing pixels
    bool hidden = false;
    bool faint = false;
};

struct SkylineVertex {
    Point at;            // backing pixels
    bool start = false;  // begins a new run of the line
    bool unsure = false; // drawn dashed: terrain is missing along these directions
};

struct SceneDot {
    Point at; // backing pixels
    bool hidden = false;
};

struct SceneLabel {
    bool marker = false;
    Point anchor;             // backing pixels: the peak's dot or the marker's point
    double line_y = 0;        // backing y of the underline
    double underline_end = 0; // backing x where the underline ends
    std::string text;
    Point text_at; // backing pixels, alphabetic baseline; empty texts are not drawn
};

struct Scene {
    int backing_w = 1;
    int backing_h = 1;
    double ratio = 1; // device pixel ratio
    bool photo = false;
    // The photo's destination rectangle, backing pixels.
    double photo_x = 0;
    double photo_y = 0;
    double photo_w = 0;
    double photo_h = 0;
    std::vector<SkylineVertex> skyline;
    std::vector<SkylineVertex> photo_skyline; // the skyline found in the photo's pixels
    std::vector<TrackSegment> track;
    std::vector<SceneDot> dots;
    std::string font; // at backing size
    std::vector<SceneLabel> labels;
};

struct SceneInput {
    ViewFrame frame;  // zoom, pan, photo size, device pixel ratio
    double box_w = 0; // the canvas element's client size, CSS pixels
    double box_h = 0;
    bool has_photo = false;
    std::span<const DotView> dots;
    std::span<const MarkerView> markers;
    std::span<const TrackView> track;
    std::span<const SkylineView> skyline;
    std::span<const SkylineView> photo_skyline{}; // drawn apart from the terrain's
    float label_size = 12; // CSS pixels
    bool show_labels = true;
};

// The width of a text in screen pixels at the label font of `label_size`; NaN when it cannot be
// measured (the scene then estimates 7 pixels per byte).
using MeasureText = std::function<double(const std::string& text)>;

// The label font at a size in pixels: "12px system-ui, sans-serif".
std::string label_font(double size);

Scene build_scene(const SceneInput& input, const MeasureText& measure);

} // namespace tarnik
