/*
 * Derives render-time data from a Panorama and the user's markers: the horizontal half view angle
 * that bounds which hills are visible, a one-line diagnostic, and the dot and marker lists the
 * canvas draws. Only update_max_view_angle writes. It rebuilds panorama.visible, which
 * build_dot_views then walks, so it must run before the dots are built for a changed angle.
 */
#include "interface/logic/view_lists.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

double photo_half_view_angle(const Panorama& panorama, std::uint32_t image_width) {
    // Zero stands for no bound: a missing photo and cylindrical mode both leave the view angle
    // unlimited.
    if (image_width == 0 || panorama.projection_type != ProjectionType::Rectilinear) return 0;
    const ViewParams& params = panorama.params;
    // The heading alph_at_img_x gives for the column half a width from the centre, less the camera
    // heading, is half the field of view. abs drops which side it lies on.
    double alph =
        alph_at_img_x(false, *panorama.projection, params, image_width * 0.5, params.c_view);
    return std::abs(alph - params.c_view);
}

bool update_max_view_angle(Panorama& panorama, std::uint32_t image_width,
                           std::span<const Marker> markers) {
    double angle = photo_half_view_angle(panorama, image_width);
    // The negated test also treats a NaN difference as no change, so a NaN angle never stores
    // itself or triggers a recomputation.
    if (!(std::abs(angle - panorama.max_view_angle) > 1e-9)) return false;
    panorama.max_view_angle = angle;
    // Each marked hill's index is passed as excluded, so update_visible_mountains leaves it out of
    // the visible list. A hill marked twice just repeats its index.
    std::vector<std::size_t> excluded;
    excluded.reserve(markers.size());
    for (const Marker& marker : markers)
        excluded.push_back(marker.hill);
    update_visible_mountains(panorama, excluded);
    return true;
}

std::string debug_line(const Panorama& panorama, std::uint32_t image_w, std::uint32_t image_h) {
    return std::string("tarnik dbg: proj=") + projection_type_name(panorama.projection_type) +
           " max_view_angle=" + fixed(panorama.max_view_angle, 4) +
           " visible=" + std::to_string(panorama.visible.size()) +
           " img=" + std::to_string(image_w) + "x" + std::to_string(image_h);
}

std::vector<DotView> build_dot_views(const Panorama& panorama, std::span<const Marker> markers,
                                     bool show_hidden) {
    std::vector<DotView> dots;
    for (std::size_t index : panorama.visible) {
        const Hill& hill = panorama.hills[index];
        if (hill.flags & (DUPLICATE | TRACK_POINT)) continue;
        bool hidden = (hill.flags & ANY_HIDDEN) != 0;
        if (hidden && !show_hidden) continue;
        // Scans every marker for each dot, so the cost grows with visible hills times markers.
        bool marked = std::any_of(markers.begin(), markers.end(),
                                  [&](const Marker& marker) { return marker.hill == index; });
        dots.push_back(DotView{hill.x, hill.y, hill.name, hidden, marked});
    }
    return dots;
}

std::vector<MarkerView> build_marker_views(const Panorama& panorama,
                                           std::span<const Marker> markers) {
    std::vector<MarkerView> views;
    views.reserve(markers.size());
    for (const Marker& marker : markers) {
        // A marker outlives no hill list (loading a list empties the markers), but a stale index
        // must not read out of bounds.
        std::string name =
            marker.hill < panorama.hills.size() ? panorama.hills[marker.hill].name : std::string();
        views.push_back(MarkerView{marker.x, marker.y, marker.hill, std::move(name)});
    }
    return views;
}

} // namespace tarnik
