#include "interface/logic/marker_actions.hpp"

#include "core/numbers.hpp"

#include <cmath>

namespace tarnik {

std::optional<std::size_t> nearest_hill(const Panorama& panorama, double x, double y, double radius,
                                        bool include_hidden) {
    std::optional<std::size_t> best;
    double best_distance = radius;
    for (std::size_t index : panorama.visible) {
        const Hill& hill = panorama.hills[index];
        if (hill.flags & (DUPLICATE | TRACK_POINT)) continue;
        if ((hill.flags & ANY_HIDDEN) && !include_hidden) continue;
        double distance = std::hypot(x - hill.x, y - hill.y);
        if (distance < best_distance) {
            best = index;
            best_distance = distance;
        }
    }
    return best;
}

std::string hover_text(const Panorama& panorama, const Hill& hill) {
    return hill.name + " · " + fixed(hill.height, 0) + " m · distance " +
           fixed(line_of_sight_distance(panorama, hill) / 1000, 2) + " km";
}

} // namespace tarnik
