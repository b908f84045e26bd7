#pragma once
// How a track is drawn over the photo: which points are drawn, faint or left out, how wide the
// line is at each, and where it breaks.
//
// Near points: a recorded GPS height is good to about GPS_HEIGHT_NOISE metres either way, which
// moves a point d metres away up or down by atan(noise / d). A point is drawn faint while that
// could exceed TRACK_FAINT_ANGLE (nearer than 286 m), and left out while it could exceed
// TRACK_LEFT_OUT_ANGLE (nearer than 114 m): there the line would show the noise, not the track.
//
// Width: far points keep the stroke of scale × track width ÷ (10 × distance) image pixels (at
// least 1, at most 1000); on screen no point is drawn wider than track_max_width, so that the
// nearest points stay within a few pixels of the far ones and the track reads as a line.

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "interface/logic/state.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace tarnik {

inline constexpr double GPS_HEIGHT_NOISE = 10;                  // metres
inline constexpr double TRACK_FAINT_ANGLE = 2 * RAD_PER_DEG;    // radians
inline constexpr double TRACK_LEFT_OUT_ANGLE = 5 * RAD_PER_DEG; // radians
// On screen at the default track width of 200 m; it grows with the square root of the width.
inline constexpr double TRACK_NEAR_WIDTH = 4; // screen pixels
// Points further than this from the optical axis count as behind the camera: no segment is drawn
// to them, and the line breaks there.
inline constexpr double TRACK_FRONT_ANGLE = 80 * RAD_PER_DEG; // radians

// The distance within which GPS height noise could move a point by more than `angle` radians.
double noise_distance(double angle);

// The widest stroke on screen for a track `track_width` metres wide, in screen pixels.
double track_max_width(double track_width);

enum class TrackPointLook { left_out, faint, drawn };

struct TrackStroke {
    TrackPointLook look = TrackPointLook::drawn;
    double size = 1; // stroke width in image pixels before zoom
};

// How a track point `distance` metres from the viewpoint is drawn for a camera of `scale`
// pixels per unit, seen at `zoom` screen pixels per image pixel, with the "Track width" slider at
// `track_width` metres. A distance that is not a number leaves the point out.
TrackStroke track_stroke(double distance, double scale, double zoom, double track_width);

// The track's points as drawn, in track order: every point in front of the camera and not left
// out, with a new run (`start`) after each point that is not drawn and wherever the line would
// wrap round behind the camera, so that no segment crosses a point behind it. Points outside the
// photo but in front are kept, so that the line runs to the photo's edge. `hidden` when a summit
// or terrain covers the point.
std::vector<TrackView> build_track_views(const Panorama& panorama,
                                         std::span<const std::size_t> track_hills,
                                         double track_width, double zoom);

} // namespace tarnik
