/*
 * Builds the Gornergrat view used by fit tests and picks visible summits spread evenly from left
 * to right across a photo.
 */
#include "tests/support/alpine_scene.hpp"

#include "tests/support/fixtures.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik::testing {

Panorama gornergrat_panorama(ProjectionType type, const ViewParams& view) {
    Panorama panorama = shipped_panorama(45.9833, 7.7846, 3089);
    panorama.params = view;
    set_projection(panorama, type);
    return panorama;
}

std::vector<std::size_t> spread_summits(const Panorama& panorama, double width, double height,
                                        std::size_t count) {
    std::vector<std::size_t> inside;
    for (std::size_t i : panorama.visible) {
        const Hill& h = panorama.hills[i];
        if (h.flags & (HIDDEN | DUPLICATE | TRACK_POINT)) continue;
        // Only unflagged summits at least 20 pixels inside every edge of the centred photo count.
        if (std::abs(h.x) < width / 2 - 20 && std::abs(h.y) < height / 2 - 20) inside.push_back(i);
    }
    std::sort(inside.begin(), inside.end(), [&](std::size_t a, std::size_t b) {
        return panorama.hills[a].x < panorama.hills[b].x;
    });
    // With too few candidates, or when `count` is 0 or 1, the leftmost min(size, count) summits
    // are returned.
    if (inside.size() <= count || count < 2) {
        inside.resize(std::min(inside.size(), count));
        return inside;
    }
    std::vector<std::size_t> picked;
    for (std::size_t k = 0; k < count; ++k)
        picked.push_back(inside[k * (inside.size() - 1) / (count - 1)]);
    return picked;
}

} // namespace tarnik::testing
