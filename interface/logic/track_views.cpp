#include "interface/logic/track_views.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

constexpr double DEFAULT_TRACK_WIDTH = 200; // metres, the slider's starting value
// In cylindrical mode, azimuths further than this from the view's centre count as behind.
constexpr double CYLINDRICAL_FRONT = PI - 10 * RAD_PER_DEG;

// Whether the direction at elevation `elev` and `delta` from the view's azimuth lies in front of
// the camera, within TRACK_FRONT_ANGLE of its optical axis (cylindrical: of its horizontal
// plane, short of the seam behind it). Not a number is not in front.
bool in_front(const Panorama& panorama, double elev, double delta) {
    const ViewParams& view = panorama.params;
    if (panorama.projection_type == ProjectionType::Cylindrical)
        return std::abs(delta) <= CYLINDRICAL_FRONT &&
               std::abs(elev - view.c_pitch) <= TRACK_FRONT_ANGLE;
    const double depth = std::sin(view.c_pitch) * std::sin(elev) +
                         std::cos(view.c_pitch) * std::cos(elev) * std::cos(delta);
    return depth >= std::cos(TRACK_FRONT_ANGLE);
}

} // namespace

double noise_distance(double angle) {
    return GPS_HEIGHT_NOISE / std::tan(angle);
}

double track_max_width(double track_width) {
    return TRACK_NEAR_WIDTH * std::sqrt(std::max(track_width, 0.0) / DEFAULT_TRACK_WIDTH);
}

TrackStroke track_stroke(double distance, double scale, double zoom, double track_width) {
    if (!(distance >= noise_distance(TRACK_LEFT_OUT_ANGLE))) return {TrackPointLook::left_out, 1};
    const TrackPointLook look = distance < noise_distance(TRACK_FAINT_ANGLE)
                                    ? TrackPointLook::faint
                                    : TrackPointLook::drawn;
    double size = std::clamp(scale * track_width / (distance * 10), 1.0, 1000.0);
    // The cap is on screen; a zoom of 0 (no photo yet) leaves it open.
    if (zoom > 0) size = std::min(size, track_max_width(track_width) / zoom);
    return {look, size};
}

std::vector<TrackView> build_track_views(const Panorama& panorama,
                                         std::span<const std::size_t> track_hills,
                                         double track_width, double zoom) {
    std::vector<TrackView> views;
    views.reserve(track_hills.size());
    bool start = true;
    double last_delta = 0;
    for (std::size_t index : track_hills) {
        if (index >= panorama.hills.size()) {
            start = true;
            continue;
        }
        const Hill& hill = panorama.hills[index];
        const double delta = normalise_angle(hill.alph - panorama.params.c_view);
        const TrackStroke stroke = track_stroke(line_of_sight_distance(panorama, hill),
                                                panorama.params.scale, zoom, track_width);
        if (stroke.look == TrackPointLook::left_out || !in_front(panorama, hill.elev, delta)) {
            start = true;
            continue;
        }
        // A step of half a turn or more would join the two ends of a cylindrical view.
        if (!start && std::abs(delta - last_delta) >= PI) start = true;
        const auto [x, y] =
            panorama.projection->get_coordinates(hill.alph, hill.elev, panorama.params);
        views.push_back(TrackView{x, y, stroke.size, (hill.flags & ANY_HIDDEN) != 0,
                                  stroke.look == TrackPointLook::faint, start});
        start = false;
        last_delta = delta;
    }
    return views;
}

} // namespace tarnik
