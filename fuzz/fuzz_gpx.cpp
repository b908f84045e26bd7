// The GPX reader on arbitrary bytes, its points then added to a panorama at a fixed viewpoint and
// looked up in time and place. Besides memory safety it checks the reader's promises on every
// track it accepts.

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/track.hpp"
#include "core/track_path.hpp"

#include <cmath>
#include <cstdlib>

using namespace tarnik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto track = read_gpx_track(ByteView(data, size));
    if (!track) {
        if (track.error().empty()) std::abort();
        return 0;
    }
    const auto& read = track.value();
    if (read.empty() || read.size() > MAX_TRACK_POINTS) std::abort();
    double along = 0;
    for (const TrackPoint& point : read) {
        if (!std::isfinite(point.lat) || !std::isfinite(point.lon)) std::abort();
        // Heights and times are finite or not numbers at all; the distance grows along the track.
        if (std::isinf(point.height) || std::isinf(point.time)) std::abort();
        if (!std::isfinite(point.along) || point.along < along) std::abort();
        along = point.along;
    }
    const std::vector<Hill> points = track_hills(read);
    for (const Hill& point : points) {
        if (point.name != "track" || point.flags != TRACK_POINT) std::abort();
        if (!std::isfinite(point.height)) std::abort();
    }
    const std::vector<double> heights = sound_heights(read);
    for (double height : heights)
        if (!std::isfinite(height)) std::abort();
    if (auto span = track_time_span(read)) {
        auto fix = track_position_at(read, heights, (span->first + span->last) / 2, 600);
        if (fix && !(std::isfinite(fix->lat) && std::isfinite(fix->height))) std::abort();
    }
    Panorama panorama;
    panorama.view_lat = 46.0 * RAD_PER_DEG;
    panorama.view_lon = 7.75 * RAD_PER_DEG;
    panorama.view_height = 3000;
    if (auto near = nearest_on_track(read, panorama.view_lat, panorama.view_lon);
        !near || std::isnan(near->distance))
        std::abort();
    add_hills(panorama, points);
    return 0;
}
