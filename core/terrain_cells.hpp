#pragma once
// Which one-degree tile cells a horizon from one viewpoint reaches, in the order worth fetching
// them: the cells the camera looks into first, each group nearest first.

#include "core/terrain.hpp"

#include <optional>
#include <vector>

namespace tarnik {

// Distance in metres along the ground (mean Earth radius) from (lat, lon) radians to the nearest
// point of `cell`; 0 inside it.
double distance_to_cell(double lat, double lon, TileCell cell);

// The same for the box between the latitudes `south` and `north` and the longitudes `west` and
// `east` (degrees, west < east, at most 360° apart).
double distance_to_box(double lat, double lon, double south, double north, double west,
                       double east);

// The azimuths under which some part of a cell is seen: from `from` (radians, 0 north, clockwise)
// over `width` radians; a width of 2π or more is every direction.
struct AzimuthRange {
    double from = 0;
    double width = 0;
};

// Whether `alph` (radians) lies in `range`.
bool in_range(const AzimuthRange& range, double alph);

// Whether the two ranges share a direction.
bool ranges_meet(const AzimuthRange& a, const AzimuthRange& b);

// The azimuths of the points of `cell` within `max_distance` metres of (lat, lon): every direction
// when the viewpoint lies in the cell, nothing when no point of it is within reach.
std::optional<AzimuthRange> cell_azimuths(double lat, double lon, double max_distance,
                                          TileCell cell);

// The directions a view looks into: azimuths within `half_width` of `heading` (radians). A half
// width of π or more is every direction.
struct ViewSector {
    double heading = 0;
    double half_width = 3.141592653589793;
};

// The cells with a point within `max_distance` metres of the viewpoint (lat, lon radians): those
// that `sector` meets within that range first, then the others; nearest first within each group.
// Cells beyond the poles are left out; longitudes wrap at ±180°.
std::vector<TileCell> cells_for_view(double lat, double lon, double max_distance,
                                     ViewSector sector = {});

} // namespace tarnik
