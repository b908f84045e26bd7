/*
 * Loads a GPX track into the page and keeps it in step with the terrain and the viewpoint.
 * load_track parses the points, smooths their heights with sound_heights and turns them into hills
 * added to the panorama. It records their panorama indices in state.track_hills and the terrain
 * version they stand on in state.track_ground. refresh_track_ground compares that version with the
 * current one and stands the same hills anew when it differs. track_place_line finds the nearest
 * point of state.track to the viewpoint. place_at_track_time looks up the track's position at the
 * photo's capture time, less the clock offset.
 */
#include "interface/logic/track_actions.hpp"

#include "core/numbers.hpp"
#include "core/timestamps.hpp"
#include "core/track.hpp"
#include "core/track_path.hpp"
#include "interface/logic/photo_actions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>

namespace tarnik {

namespace {

// The PageTerrain::version whose ground track points stand on; 0 without terrain in use.
std::uint32_t ground_version(const PageTerrain& terrain) {
    // Both the use flag and loaded tiles are needed; 0 doubles as "no terrain", which is what
    // refresh_track_ground compares against.
    return terrain.use && terrain.tiles ? terrain.version : 0;
}

// The ground under (lat, lon) radians plus TRACK_ABOVE_GROUND, from the terrain in use; not a
// number without it or where it is unknown.
double standing_height(const PageTerrain& terrain, double lat, double lon) {
    // NaN tells point_heights and place_at_track_time to fall back to other heights.
    if (ground_version(terrain) == 0) return std::numeric_limits<double>::quiet_NaN();
    return terrain_height(*terrain.tiles, lat, lon) + TRACK_ABOVE_GROUND;
}

// The heights the track's points stand at: on the ground of the terrain in use where it is
// known, else their sound recorded heights.
std::vector<double> point_heights(const LoadedTrack& track, const PageTerrain& terrain) {
    // Starts from the sound heights, so points where terrain gives no finite ground keep them;
    // indexing points by i relies on heights having one entry per point.
    std::vector<double> heights = track.heights;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double ground = standing_height(terrain, track.points[i].lat, track.points[i].lon);
        if (std::isfinite(ground)) heights[i] = ground;
    }
    return heights;
}

// "350 m", "7.3 km".
std::string distance_text(double metres) {
    // The 999.5 threshold keeps values that would round to "1000 m" in kilometres: 999.4 gives
    // "999 m", 999.7 gives "1.0 km".
    return metres < 999.5 ? fixed(metres, 0) + " m" : fixed(metres / 1000, 1) + " km";
}

std::string utc_text(double seconds) {
    return format_date_time(seconds) + " UTC";
}

// Returns " · "-prefixed notes to append to the load status, or an empty string.
std::string load_notes(const LoadedTrack& track, const Panorama& panorama,
                       std::span<const std::size_t> indices, bool has_photo) {
    std::string notes;
    std::size_t replaced = 0;
    for (std::size_t i = 0; i < track.points.size(); ++i)
        replaced +=
            std::isfinite(track.points[i].height) && track.heights[i] != track.points[i].height;
    if (replaced > 0) {
        notes += " · " + std::to_string(replaced) +
                 (replaced == 1 ? " height out of line replaced" : " heights out of line replaced");
    }
    // Reads the VISIBLE flags of the hills just added, through the indices load_track stored.
    const bool in_view = std::any_of(indices.begin(), indices.end(), [&](std::size_t index) {
        return (panorama.hills[index].flags & VISIBLE) != 0;
    });
    // Without a photo nothing can be in view, so the note is left out.
    if (has_photo && !in_view) notes += " · none in view";
    return notes;
}

} // namespace

PageState load_track(PageState state, Panorama& panorama, const Result<Bytes>& read,
                     const std::string& file_name) {
    // On failure only the status changes; the previous track, its hills and track_hills stay as
    // they were.
    if (!read) {
        state.status = "Failed to read " + file_name + ": " + read.error();
        return state;
    }
    Result<std::vector<TrackPoint>> points = read_gpx_track(read.value());
    if (!points) return track_refused(std::move(state), points.error());
    if (points.value().size() < 2)
        return track_refused(std::move(state), "only one track point; a track needs two or more");

    auto track = std::make_shared<LoadedTrack>();
    track->name = file_name;
    track->points = std::move(points.value());
    track->heights = sound_heights(track->points);
    std::vector<Hill> hills = track_hills(track->points);
    // Terrain heights replace the sound heights where known, before the hills enter the panorama.
    const std::vector<double> heights = point_heights(*track, state.terrain);
    for (std::size_t i = 0; i < hills.size(); ++i)
        hills[i].height = heights[i];

    const std::size_t n = hills.size();
    // The indices below assume add_hills puts the n new hills last: with 40 hills left after
    // removal and n = 120, track_hills becomes 40 … 159.
    remove_hills(panorama);
    add_hills(panorama, hills);
    state.track_hills.resize(n);
    std::iota(state.track_hills.begin(), state.track_hills.end(), panorama.hills.size() - n);
    // Recording the version here makes refresh_track_ground do nothing until the terrain changes.
    state.track_ground = ground_version(state.terrain);
    state.status = "Track " + file_name + ": " + counted(n, "point", "points") +
                   load_notes(*track, panorama, state.track_hills, state.has_photo());
    // Moved in last because load_notes still reads the track through its pointer.
    state.track = std::move(track);
    return state;
}

PageState track_refused(PageState state, const std::string& error) {
    state.status = "GPX failed: " + error;
    return state;
}

PageState refresh_track_ground(PageState state, Panorama& panorama) {
    const std::uint32_t version = ground_version(state.terrain);
    // A change from a terrain version to 0 also passes, putting points back at their sound
    // heights.
    if (!state.track || version == state.track_ground) return state;
    const std::vector<double> heights = point_heights(*state.track, state.terrain);
    std::vector<std::uint8_t>& verdicts = panorama.terrain.verdicts;
    for (std::size_t i = 0; i < heights.size() && i < state.track_hills.size(); ++i) {
        const std::size_t index = state.track_hills[i];
        // Indices that no longer name a hill are skipped rather than written.
        if (index >= panorama.hills.size()) continue;
        panorama.hills[index].height = heights[i];
        // Resetting the verdict makes the new height be tested against the terrain again before
        // update_close_mountains runs.
        if (index < verdicts.size()) verdicts[index] = PanoramaTerrain::UNTESTED;
    }
    update_close_mountains(panorama);
    state.track_ground = version;
    return state;
}

std::string track_place_line(const PageState& state) {
    if (!state.track) return {};
    auto nearest = nearest_on_track(state.track->points, state.params.latitude * RAD_PER_DEG,
                                    state.params.longitude * RAD_PER_DEG);
    // Written as !(d <= NEAR_TRACK) so that a NaN distance also gives the empty line.
    if (!nearest || !(nearest->distance <= NEAR_TRACK)) return {};
    const std::string where = nearest->distance <= ON_TRACK
                                  ? "on the track"
                                  : "near the track (" + distance_text(nearest->distance) + " off)";
    return where + " · " + distance_text(nearest->along) + " from its start";
}

TrackTimeOffer track_time_offer(const PageState& state) {
    TrackTimeOffer offer;
    offer.shown = state.track && state.has_photo() && !has_position(state.metadata);
    if (!offer.shown) return offer;
    // The track's missing times take precedence over the photo's missing time when both apply.
    if (!track_time_span(state.track->points))
        offer.reason = TRACK_WITHOUT_TIMES;
    else if (!std::isfinite(state.metadata.capture_time))
        offer.reason = PHOTO_WITHOUT_TIME;
    return offer;
}

PageState edit_clock_offset(PageState state, std::string text) {
    state.clock_offset = std::move(text);
    return state;
}

PageState place_at_track_time(PageState state, Panorama& panorama) {
    const TrackTimeOffer offer = track_time_offer(state);
    if (!offer.shown) return state;
    if (!offer.reason.empty()) {
        state.status = offer.reason;
        return state;
    }
    // A blank or all-space field counts as an offset of 0; with an offset of 7200 the track is
    // searched two hours before the camera's time.
    std::optional<double> offset = trim(state.clock_offset).empty()
                                       ? std::optional<double>(0.0)
                                       : parse_utc_offset(state.clock_offset);
    if (!offset) {
        state.status = CLOCK_OFFSET_EXPECTED;
        return state;
    }
    const LoadedTrack& track = *state.track;
    const double time = state.metadata.capture_time - *offset;
    std::optional<TrackFix> fix =
        track_position_at(track.points, track.heights, time, TRACK_TIME_REACH);
    if (!fix) {
        // The offer had no reason, so track_time_span found times and the dereference holds.
        const TimeSpan span = *track_time_span(track.points);
        // TRACK_TIME_REACH of 600 seconds shows as "10 minutes".
        state.status = "No track point within " + fixed(TRACK_TIME_REACH / 60, 0) +
                       " minutes of the photo's time (" + utc_text(time) +
                       "); the track runs from " + utc_text(span.first) + " to " +
                       utc_text(span.last);
        return state;
    }
    double height = standing_height(state.terrain, fix->lat, fix->lon);
    const bool recorded = std::any_of(track.points.begin(), track.points.end(),
                                      [](const TrackPoint& p) { return std::isfinite(p.height); });
    // Height falls back to the fix's height only if some point recorded a finite height, else the
    // current view height is kept.
    if (!std::isfinite(height)) height = recorded ? fix->height : panorama.view_height;
    panorama.view_lat = fix->lat;
    panorama.view_lon = fix->lon;
    panorama.view_height = height;
    // Angles are recomputed after the move, and the controls are set in degrees to match the new
    // viewpoint.
    update_angles(panorama);
    state.params.latitude = fix->lat / RAD_PER_DEG;
    state.params.longitude = fix->lon / RAD_PER_DEG;
    state.params.height = height;
    state.status = "Viewpoint from the track at " + utc_text(time) + " · " +
                   distance_text(fix->along) + " from its start";
    return state;
}

} // namespace tarnik
