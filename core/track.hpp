#pragma once
// GPS tracks from GPX files: the track points (trkpt) with their position and elevation.

#include "core/hill.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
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

// The track points of a GPX file, thinned to at most MAX_TRACK_POINTS, in file order: Hill
// records named "track" with latitude and longitude in radians, height the point's own <ele>
// in metres (0 without one) and flags TRACK_POINT. Points without a finite position and
// repeats of the previous position are dropped. Errors: "file too large (N bytes)", the XML
// reader's message with its line and column, "no track points".
Result<std::vector<Hill>> load_gpx_from_bytes(ByteView bytes);

} // namespace tarnik
