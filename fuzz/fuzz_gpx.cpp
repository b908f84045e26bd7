// The GPX reader on arbitrary bytes, its points then added to a panorama at a fixed viewpoint.
// Besides memory safety it checks the reader's promises on every track it accepts.

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/track.hpp"

#include <cmath>
#include <cstdlib>

using namespace tarnik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto track = load_gpx_from_bytes(ByteView(data, size));
    if (!track) {
        if (track.error().empty()) std::abort();
        return 0;
    }
    const auto& points = track.value();
    if (points.empty() || points.size() > MAX_TRACK_POINTS) std::abort();
    for (const Hill& point : points) {
        if (point.name != "track" || point.flags != TRACK_POINT) std::abort();
        if (!std::isfinite(point.lat) || !std::isfinite(point.lon) || !std::isfinite(point.height))
            std::abort();
    }
    Panorama panorama;
    panorama.view_lat = 46.0 * RAD_PER_DEG;
    panorama.view_lon = 7.75 * RAD_PER_DEG;
    panorama.view_height = 3000;
    add_hills(panorama, points);
    return 0;
}
