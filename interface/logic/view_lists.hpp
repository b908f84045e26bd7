#pragma once
// What the application derives from the model on every render: the bound on the view angle,
// the diagnostic line and the lists of dots and markers the canvas view draws (the track's are
// in track_views.hpp).

#include "core/panorama.hpp"
#include "interface/logic/state.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnik {

// Half the horizontal field of view of a photo `image_width` pixels wide under the panorama's
// camera: 0 (no bound) without a photo or in cylindrical mode.
double photo_half_view_angle(const Panorama& panorama, std::uint32_t image_width);

// Stores photo_half_view_angle in max_view_angle when it differs by more than 1e-9 and then
// recomputes the visible hills with the marked hills excluded. Returns whether it did.
bool update_max_view_angle(Panorama& panorama, std::uint32_t image_width,
                           std::span<const Marker> markers);

// "tarnik dbg: proj=Rectilinear max_view_angle=0.5236 visible=41 img=4000x3000".
std::string debug_line(const Panorama& panorama, std::uint32_t image_w, std::uint32_t image_h);

// Visible peaks to draw: DUPLICATE and TRACK_POINT hills never, hidden ones (HIDDEN or
// TERRAIN_HIDDEN) only with show_hidden.
std::vector<DotView> build_dot_views(const Panorama& panorama, std::span<const Marker> markers,
                                     bool show_hidden);

std::vector<MarkerView> build_marker_views(const Panorama& panorama,
                                           std::span<const Marker> markers);

} // namespace tarnik
