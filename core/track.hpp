#pragma once
// GPS tracks from GPX files: the track points (trkpt) with their position, elevation and time.

#include "core/hill.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

namespace tarnik {

// Larger files are refused before any parsing.
inline constexpr std::size_t MAX_GPX_BYTES = 64 * 1024 * 1024;

// Track points kept after thinning: every ceil(N / MAX_TRACK_POINTS)-th, from the first.
inline constexpr std::size_t MAX_TRACK_POINTS = 2000;

// Fails with "file too large (N bytes)" for a file of `size` bytes beyond MAX_GPX_BYTES, so that
// a reader can refuse such a file before reading it.
Status check_gpx_size(std::uint64_t size);

// (latitude, longitude) in degrees from an element's attributes, given as expat gives them
// (name, value, ..., null; values already normalised). Attributes are matched by their local
// name (after the first ":"); a missing or unparsable value is NaN, a later attribute overrides
// an earlier one.
std::pair<double, double> read_latlon(const char* const* attributes);

// One point of a track as its file gives it.
struct TrackPoint {
    double lat = 0; // radians
    double lon = 0; // radians
    // Metres, the point's own <ele>; not a number without a readable one.
    double height = std::numeric_limits<double>::quiet_NaN();
    // Seconds since 1970 UTC from the point's own <time>; not a number without a readable one.
    double time = std::numeric_limits<double>::quiet_NaN();
    double along = 0; // metres along the ground from the first point, over every point read
};

// The track points of a GPX file, thinned to at most MAX_TRACK_POINTS, in file order. Points
// without a finite position and repeats of the previous position are dropped. Errors: "file too
// large (N bytes)", the XML reader's message with its line and column, "no track points".
Result<std::vector<TrackPoint>> read_gpx_track(ByteView bytes);

// Track points as Hill records: named "track", latitude and longitude in radians, height the
// recorded one (0 without one), flags TRACK_POINT.
std::vector<Hill> track_hills(std::span<const TrackPoint> points);

// read_gpx_track, as Hill records.
Result<std::vector<Hill>> load_gpx_from_bytes(ByteView bytes);

} // namespace tarnik
