#pragma once
// What a recorded track says besides its points: heights fit to draw, where the track was at a
// given time, and how close a place lies to it and how far along.

#include "core/track.hpp"

#include <optional>
#include <span>
#include <vector>

namespace tarnik {

// A recorded height is taken as a glitch when it lies further than this, plus the horizontal
// distance covered, from the median of its own and its four nearest known neighbours' heights:
// no walk, ride or flight climbs more steeply than 1 in 1 over a few points and 300 m besides.
inline constexpr double HEIGHT_SPIKE_ALLOWANCE = 300; // metres

// The heights to draw a track with, one per point, in metres: the recorded ones, except that a
// missing height or a glitch (see HEIGHT_SPIKE_ALLOWANCE) is interpolated along the track between
// the nearest sound heights, or taken from the nearest one at the track's ends. All 0 when no
// point has a sound height.
std::vector<double> sound_heights(std::span<const TrackPoint> points);

// Where the track was at one time.
struct TrackFix {
    double lat = 0;    // radians
    double lon = 0;    // radians
    double height = 0; // metres, from the heights given
    double along = 0;  // metres along the track from its start
    double gap = 0;    // seconds between the time asked for and the nearest point's time
};

// Where the track was at `time` (seconds since 1970 UTC): interpolated in time between the two
// points whose times enclose it, or the first or last point before or after the recording. Points
// are taken in the order of their times (a file whose times go back is read as if sorted); points
// without a time are left out. `heights` holds one height per point (sound_heights). Nothing when
// no point has a time within `max_gap` seconds of `time`.
std::optional<TrackFix> track_position_at(std::span<const TrackPoint> points,
                                          std::span<const double> heights, double time,
                                          double max_gap);

// The earliest and latest time of the track's points; nothing when no point has a time.
struct TimeSpan {
    double first = 0; // seconds since 1970 UTC
    double last = 0;
};
std::optional<TimeSpan> track_time_span(std::span<const TrackPoint> points);

// The place on the track nearest to a given place.
struct TrackNearest {
    double distance = 0; // metres along the ground from the given place
    double along = 0;    // metres along the track from its start
};

// The nearest place on the track (on its points or the straight pieces between them) to the
// place at (lat, lon) radians. Nothing for a track without points.
std::optional<TrackNearest> nearest_on_track(std::span<const TrackPoint> points, double lat,
                                             double lon);

} // namespace tarnik
