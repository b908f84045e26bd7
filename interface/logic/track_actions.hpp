#pragma once
// A GPS track in the page: a GPX file's points replace the previous track in the panorama; they
// stand on the terrain while terrain is in use; the viewpoint can be placed where the track was
// when the photo was taken.

#include "core/panorama.hpp"
#include "core/result.hpp"
#include "interface/logic/page_state.hpp"

#include <string>

namespace tarnik {

// Where terrain gives a track point's ground, the point stands this high above it.
inline constexpr double TRACK_ABOVE_GROUND = 2; // metres
// The photo's time must lie this near a time of the track to place the viewpoint from it.
inline constexpr double TRACK_TIME_REACH = 600; // seconds
// The viewpoint lies on the track within ON_TRACK of it, near it within NEAR_TRACK.
inline constexpr double ON_TRACK = 50;    // metres
inline constexpr double NEAR_TRACK = 500; // metres

inline constexpr const char* PLACE_FROM_TRACK = "Place at the track's position at the photo's time";
inline constexpr const char* TRACK_WITHOUT_TIMES = "The track has no times.";
inline constexpr const char* PHOTO_WITHOUT_TIME = "The photo has no capture time.";
inline constexpr const char* CLOCK_OFFSET_EXPECTED =
    "Clock offset: expected how far the camera's clock was ahead of UTC, like +02:00";

// The GPX file `file_name` was read (`read`: its bytes, or why they could not be read). Its track
// points replace the previous track (standing on the terrain in use); the markers stay. The
// status line names the file and its points, and says when heights out of line with their
// neighbours were replaced or no point lies in view. On any failure (a file that cannot be read
// or parsed, a single point) the previous track stays and the status line says why: "Failed to
// read NAME: …", "GPX failed: …".
PageState load_track(PageState state, Panorama& panorama, const Result<Bytes>& read,
                     const std::string& file_name);

// A GPX file refused for `error`: "GPX failed: " + error; the previous track stays.
PageState track_refused(PageState state, const std::string& error);

// Run after every action: when the terrain in use has changed since the track's points were
// placed, they are stood on its ground (or put back at their recorded heights without terrain)
// and tested against the terrain again.
PageState refresh_track_ground(PageState state, Panorama& panorama);

// Where the viewpoint lies on the track: "on the track · 7.3 km from its start" within ON_TRACK,
// "near the track (120 m off) · 7.3 km from its start" within NEAR_TRACK; empty otherwise.
// The viewpoint is the one the controls show.
std::string track_place_line(const PageState& state);

// The offer to place the viewpoint from the track's time: shown with a track and a photo that
// gives no position; `reason` says why it cannot be used (TRACK_WITHOUT_TIMES,
// PHOTO_WITHOUT_TIME), empty when it can.
struct TrackTimeOffer {
    bool shown = false;
    std::string reason;
};
TrackTimeOffer track_time_offer(const PageState& state);

// Every edit of the "Clock offset" field.
PageState edit_clock_offset(PageState state, std::string text);

// PLACE_FROM_TRACK pressed: the photo's capture time, less the clock offset (empty: none), is
// looked up on the track and the viewpoint moved there; its height is the ground's (plus
// TRACK_ABOVE_GROUND) where terrain in use knows it, else the track's own, else it stays. The
// status line tells the time and the distance from the track's start, or why nothing moved.
PageState place_at_track_time(PageState state, Panorama& panorama);

} // namespace tarnik
