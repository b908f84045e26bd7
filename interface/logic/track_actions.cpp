#include "interface/logic/track_actions.hpp"

#include "core/numbers.hpp"
#include "core/track.hpp"

#include <numeric>

namespace tarnik {

PageState load_track(PageState state, Panorama& panorama, const Result<Bytes>& read,
                     const std::string& file_name) {
    if (!read) {
        state.status = "Failed to read " + file_name + ": " + read.error();
        return state;
    }
    Result<std::vector<Hill>> points = load_gpx_from_bytes(read.value());
    if (!points) return track_refused(std::move(state), points.error());
    const std::size_t n = points.value().size();
    remove_hills(panorama);
    add_hills(panorama, points.value());
    state.track_hills.resize(n);
    std::iota(state.track_hills.begin(), state.track_hills.end(), panorama.hills.size() - n);
    state.status = "Track " + file_name + ": " + counted(n, "point", "points");
    return state;
}

PageState track_refused(PageState state, const std::string& error) {
    state.status = "GPX failed: " + error;
    return state;
}

} // namespace tarnik
