/*
 * Chooses which one-degree cells a viewpoint's horizon reaches and orders them for fetching.
 * cells_for_view scans a band of cell rows and a window of columns around the viewpoint and drops
 * cells whose nearest point, from distance_to_cell and distance_to_box, lies beyond the range. For
 * each remaining cell, cell_azimuths bounds the directions under which it is seen, and ranges_meet
 * tests those directions against the view sector. Cells in view sort first, nearer ones first
 * within each group. Angles passed in are radians, while cell corners are whole degrees.
 */
#include "core/terrain_cells.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/projection.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tarnik {

namespace {

// Points per cell edge whose azimuths bound the directions the cell covers: every 0.02°.
constexpr int EDGE_SAMPLES = 50;

// Central angle in radians between two points (radians), by the haversine formula.
double central_angle(double lat0, double lon0, double lat1, double lon1) {
    const double s = std::sin((lat1 - lat0) / 2), t = std::sin((lon1 - lon0) / 2);
    const double h = s * s + std::cos(lat0) * std::cos(lat1) * t * t;
    // The min keeps sqrt(h) from rounding just above 1 near antipodal points, where asin would
    // return NaN.
    return 2 * std::asin(std::min(1.0, std::sqrt(h)));
}

// Azimuth (0 north, clockwise) from the first point to the second.
double azimuth(double lat0, double lon0, double lat1, double lon1) {
    const double d = lon1 - lon0;
    // atan2 gives a result in (−π, π], so westerly azimuths come out negative rather than above π.
    return std::atan2(std::sin(d) * std::cos(lat1),
                      std::cos(lat0) * std::sin(lat1) -
                          std::sin(lat0) * std::cos(lat1) * std::cos(d));
}

// Longitude `lon` (degrees) moved by whole turns to lie nearest `near`.
double unwrap_degrees(double lon, double near) {
    // Example: −179.9 near 179.5 gives (−359.4)/360 → round −1, so −179.9 + 360 = 180.1.
    return lon - 360.0 * std::round((lon - near) / 360.0);
}

// Half-open on the north and east edges, so a point on a shared edge counts for the cell to its
// north or east; longitude is unwrapped around the cell's centre first so cells at ±180° compare
// correctly.
bool inside(double lat_deg, double lon_deg, TileCell cell) {
    const double lon = unwrap_degrees(lon_deg, cell.lon + 0.5);
    return lat_deg >= cell.lat && lat_deg < cell.lat + 1 && lon >= cell.lon && lon < cell.lon + 1;
}

} // namespace

// Each range runs clockwise from `from` over `width`. Two arcs share a direction when one's start
// lies within the other. Example: a from 350° over 20°, b at 5° over 0: ab = 15° ≤ 20°, so they
// meet.
bool ranges_meet(const AzimuthRange& a, const AzimuthRange& b) {
    if (a.width >= TWO_PI || b.width >= TWO_PI) return true;
    // std::fmod keeps the sign of its first argument, so adding TWO_PI and taking fmod again puts
    // the clockwise gap in [0, 2π).
    const double ab = std::fmod(std::fmod(b.from - a.from, TWO_PI) + TWO_PI, TWO_PI);
    const double ba = std::fmod(std::fmod(a.from - b.from, TWO_PI) + TWO_PI, TWO_PI);
    return ab <= a.width || ba <= b.width;
}

// A single direction is a zero-width range, so it counts when it lies within range.width clockwise
// of range.from, both ends included.
bool in_range(const AzimuthRange& range, double alph) {
    return ranges_meet(range, AzimuthRange{alph, 0});
}

std::optional<AzimuthRange> cell_azimuths(double lat, double lon, double max_distance,
                                          TileCell cell) {
    // From inside the cell every direction leads into it, which offsets from the centre's azimuth
    // could not express.
    if (inside(lat / RAD_PER_DEG, lon / RAD_PER_DEG, cell)) return AzimuthRange{0, TWO_PI};
    // The range as a central angle in radians, comparable with central_angle.
    const double reach = max_distance / MEAN_EARTH_RADIUS;
    const double centre =
        azimuth(lat, lon, (cell.lat + 0.5) * RAD_PER_DEG, (cell.lon + 0.5) * RAD_PER_DEG);
    // Seen from outside, the cell's part within reach spans the azimuths of its edge points within
    // reach, all within half a turn of the centre's.
    double low = PI, high = -PI;
    // Offsets are taken against the azimuth of the cell's centre, so a cell straddling the ±π seam
    // does not split into two ends.
    auto consider = [&](double lat_deg, double lon_deg) {
        const double p = lat_deg * RAD_PER_DEG, q = lon_deg * RAD_PER_DEG;
        if (central_angle(lat, lon, p, q) > reach) return;
        const double offset = normalise_angle(azimuth(lat, lon, p, q) - centre);
        low = std::min(low, offset);
        high = std::max(high, offset);
    };
    // 51 samples per edge, corners included, since f runs from 0 to 1.
    for (int i = 0; i <= EDGE_SAMPLES; ++i) {
        const double f = double(i) / EDGE_SAMPLES;
        consider(cell.lat + f, cell.lon);
        consider(cell.lat + f, cell.lon + 1);
        consider(cell.lat, cell.lon + f);
        consider(cell.lat + 1, cell.lon + f);
    }
    // low still above high means no sampled edge point was within reach.
    if (low > high) return std::nullopt;
    // Adding TWO_PI before fmod turns a negative start such as −0.3 into 2π − 0.3.
    return AzimuthRange{std::fmod(centre + low + TWO_PI, TWO_PI), high - low};
}

double distance_to_cell(double lat, double lon, TileCell cell) {
    return distance_to_box(lat, lon, cell.lat, cell.lat + 1, cell.lon, cell.lon + 1);
}

double distance_to_box(double lat, double lon, double south_deg, double north_deg, double west_deg,
                       double east_deg) {
    const double lat_deg = lat / RAD_PER_DEG;
    // Unwrapped around the box's middle longitude so boxes at ±180° are measured from the near
    // side.
    const double lon_deg = unwrap_degrees(lon / RAD_PER_DEG, (west_deg + east_deg) / 2);
    const bool on_meridians = lon_deg >= west_deg && lon_deg <= east_deg;
    if (on_meridians && lat_deg >= south_deg && lat_deg <= north_deg) return 0;
    const double south = south_deg * RAD_PER_DEG, north = north_deg * RAD_PER_DEG;
    // π is the largest possible central angle, the start for the minimum.
    double nearest = PI;
    auto consider = [&](double p, double q) {
        nearest = std::min(nearest, central_angle(lat, lon, p, q * RAD_PER_DEG));
    };
    for (double edge_lon : {west_deg, east_deg}) {
        consider(south, edge_lon);
        consider(north, edge_lon);
        // The nearest point of a meridian's great circle, when it lies on the box's edge.
        const double d = (edge_lon - lon_deg) * RAD_PER_DEG;
        // Only edge meridians less than 90° of longitude away have their closest point on this
        // side; foot is that point's latitude.
        if (std::cos(d) > 0) {
            const double foot = std::atan(std::tan(lat) / std::cos(d));
            // A foot outside the edge's ends is skipped; the corners above already cover that
            // case.
            if (foot > south && foot < north)
                nearest = std::min(nearest, central_angle(lat, lon, foot, edge_lon * RAD_PER_DEG));
        }
    }
    // A parallel is nearest straight north or south, when the longitude lies on the box.
    if (on_meridians) {
        consider(south, lon_deg);
        consider(north, lon_deg);
    }
    return nearest * MEAN_EARTH_RADIUS;
}

std::vector<TileCell> cells_for_view(double lat, double lon, double max_distance,
                                     ViewSector sector) {
    std::vector<TileCell> cells;
    // !(max_distance >= 0) also rejects NaN.
    if (!std::isfinite(lat) || !std::isfinite(lon) || !(max_distance >= 0)) return cells;
    // Capped at π, the farthest any point can be.
    const double reach = std::min(max_distance / MEAN_EARTH_RADIUS, PI);
    const double lat_deg = lat / RAD_PER_DEG, lon_deg = lon / RAD_PER_DEG;
    // Rows run from floor(lat − reach) to floor(lat + reach), clamped to −90 and 89. Example: lat
    // 45.3°, reach 1.8° gives rows 43 to 47.
    const int south = std::max(-90, static_cast<int>(std::floor(lat_deg - reach / RAD_PER_DEG)));
    const int north = std::min(89, static_cast<int>(std::floor(lat_deg + reach / RAD_PER_DEG)));
    // Near a pole every longitude can be in reach.
    const double widest = std::max(std::abs(lat_deg) + reach / RAD_PER_DEG, 0.0);
    // Half-width of the column window: reach in degrees divided by cos of the highest latitude
    // reached, plus one. Example: lat 45°, reach 1.8° gives widest 46.8°, 1.8 / 0.685 ≈ 2.63, ceil
    // 3, plus 1 = 4, so k runs −4 to 3. With 180 the window covers all 360 columns once.
    const int span =
        widest >= 89 ? 180
                     : std::min(180, static_cast<int>(std::ceil(reach / RAD_PER_DEG /
                                                                std::cos(widest * RAD_PER_DEG))) +
                                         1);
    struct Found {
        bool in_view;
        double distance;
        TileCell cell;
    };
    std::vector<Found> found;
    const int west = static_cast<int>(std::floor(lon_deg));
    for (int cell_lat = south; cell_lat <= north; ++cell_lat) {
        for (int k = -span; k < span; ++k) {
            // Wraps into 0..359 before shifting back to −180..179; the second step undoes C++'s
            // negative remainder.
            int cell_lon = (west + k + 180) % 360;
            if (cell_lon < 0) cell_lon += 360;
            const TileCell cell{cell_lat, cell_lon - 180};
            const double distance = distance_to_cell(lat, lon, cell);
            if (distance > max_distance) continue;
            const auto seen = cell_azimuths(lat, lon, max_distance, cell);
            const AzimuthRange view{sector.heading - sector.half_width, 2 * sector.half_width};
            // A sector of half-width π or more takes every cell; otherwise a cell with no azimuths
            // counts as out of view.
            const bool in_view = sector.half_width >= PI || (seen && ranges_meet(*seen, view));
            found.push_back({in_view, distance, cell});
        }
    }
    // b and a swap only for in_view, so true sorts before false while distance, lat and lon sort
    // ascending; lat and lon settle ties between equally distant cells.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(b.in_view, a.distance, a.cell.lat, a.cell.lon) <
               std::tie(a.in_view, b.distance, b.cell.lat, b.cell.lon);
    });
    for (const Found& f : found)
        cells.push_back(f.cell);
    return cells;
}

} // namespace tarnik
