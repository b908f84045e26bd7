/*
 * Computes where the hills of a panorama appear: earth radius by latitude, elevation angles with a
 * distance-dependent correction, great-circle and straight-line distances, and the chain that
 * reduces all hills to the visible ones with screen coordinates. update_angles sets each hill's
 * central angle and azimuth, resets the terrain verdicts, orders indices by descending azimuth and
 * calls update_close_mountains. That selects close hills and sets their elevation, then runs
 * mark_hidden, mark_terrain_hidden and update_visible_mountains, which ends in update_coordinates.
 * sorted, close and visible hold indices into pano.hills, so changing the hills invalidates them;
 * the entry points at the end either re-run update_angles or clear the lists.
 */
#include "core/panorama.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace tarnik {

namespace {

constexpr double EQUATORIAL_RADIUS = 6378137.0;
constexpr double POLAR_RADIUS = 6356752.315;
constexpr double EQUATORIAL_RADIUS_SQUARED = 40680631590769.0;
constexpr double POLAR_RADIUS_SQUARED = 40408299994257.87;
constexpr double RIGHT_ANGLE = 1.5707963267948966;

// Law of cosines: the chord between points at distances r0 and r1 from the earth's centre,
// central_angle apart.
double straight_distance(double r0, double r1, double central_angle) {
    return std::sqrt(r0 * r0 + r1 * r1 - std::cos(central_angle) * (2 * r0) * r1);
}

bool contains(std::span<const std::size_t> list, std::size_t index) {
    return std::find(list.begin(), list.end(), index) != list.end();
}

// Range maximum over a fixed array in O(1) per query after O(n log n) preparation.
struct SparseMax {
    std::vector<std::vector<double>> levels;

    // Level L holds the maximum of each window of 2^L values starting at i, made from two halves
    // of level L − 1; five values give levels of 5, 4 and 2 entries.
    explicit SparseMax(std::vector<double> values) {
        levels.push_back(std::move(values));
        for (std::size_t width = 2; width <= levels[0].size(); width *= 2) {
            const std::vector<double>& below = levels.back();
            std::vector<double> level(levels[0].size() - width + 1);
            for (std::size_t i = 0; i < level.size(); ++i)
                level[i] = std::max(below[i], below[i + width / 2]);
            levels.push_back(std::move(level));
        }
    }

    // Maximum over [first, last); −∞ when empty.
    double max(std::size_t first, std::size_t last) const {
        if (first >= last) return -std::numeric_limits<double>::infinity();
        std::size_t level = 0;
        // Picks the largest power of two not above the range length; two such windows overlapping
        // cover the range: [1, 6) uses level 2 and max(levels[2][1], levels[2][2]).
        while ((std::size_t{2} << level) <= last - first)
            ++level;
        return std::max(levels[level][first], levels[level][last - (std::size_t{1} << level)]);
    }
};

} // namespace

double radius_at_latitude(double lat) {
    // With t = tan(lat), r = a·b·√(1 + t²) / √(a²t² + b²): lat 0 gives a·b/b, the equatorial
    // radius, and r tends to the polar radius as lat nears a right angle.
    const double t = std::tan(lat);
    return std::abs(std::sqrt(t * t + 1)) * EQUATORIAL_RADIUS * POLAR_RADIUS *
           std::pow(EQUATORIAL_RADIUS_SQUARED * t * t + POLAR_RADIUS_SQUARED, -0.5);
}

double elevation_angle(double view_lat, double view_height, double lat, double height,
                       double dist) {
    const double r0 = view_height + radius_at_latitude(view_lat);
    const double r1 = height + radius_at_latitude(lat);
    // Angle above the horizontal from the viewer to the target, with dist the central angle
    // between them in radians.
    const double geometric = std::atan((std::cos(dist) * r1 - r0) / (std::sin(dist) * r1));
    // The correction added below grows with the chord length d, and its coefficient falls with the
    // viewer's height through exp(−height / 10000).
    const double k = std::exp(view_height / -10000.0) * 0.00029 / 1.0381578947368422;
    const double d = straight_distance(r0, r1, dist);
    return geometric + (k * 0.07610899873257289 * d) / ((k + 1.0) * 2000.0);
}

double ground_distance(double lat_a, double lon_a, double lat_b, double lon_b) {
    const double s_lat = std::sin((lat_b - lat_a) / 2);
    const double s_lon = std::sin((lon_b - lon_a) / 2);
    const double h = s_lat * s_lat + std::cos(lat_a) * std::cos(lat_b) * s_lon * s_lon;
    // Haversine formula; min keeps the asin argument at most 1 when rounding pushes it over for
    // nearly antipodal points.
    return 2 * MEAN_EARTH_RADIUS * std::asin(std::min(1.0, std::sqrt(h)));
}

double line_of_sight_distance(const Panorama& pano, const Hill& hill) {
    // Relies on hill.dist as set by update_angles.
    return straight_distance(pano.view_height + radius_at_latitude(pano.view_lat),
                             hill.height + radius_at_latitude(hill.lat), hill.dist);
}

void update_angles(Panorama& pano) {
    const double lat0 = pano.view_lat, lon0 = pano.view_lon;
    const double sin_lat0 = std::sin(lat0), cos_lat0 = std::cos(lat0);
    for (Hill& hill : pano.hills) {
        const double d_lon = lon0 - hill.lon;
        const double sin_lat = std::sin(hill.lat), cos_lat = std::cos(hill.lat);
        const double cos_d_lon = std::cos(d_lon);
        const double sin_d_lon = std::sin(d_lon);
        const double across = cos_lat * sin_d_lon;
        const double along = sin_lat * cos_lat0 - cos_d_lon * cos_lat * sin_lat0;
        // atan2 of the cross and dot terms gives the central angle without the loss of precision
        // acos has near 0 and π.
        hill.dist = std::atan2(std::sqrt(across * across + along * along),
                               sin_lat * sin_lat0 + cos_d_lon * cos_lat * cos_lat0);
        // A hill exactly at the viewpoint has dist 0, and sin_c below would divide by zero.
        if (hill.lat == lat0 && hill.lon == lon0) continue; // no direction: keep the old one
        // sin(λ − λ0) is −sin(Δλ) exactly, as sine is odd and the difference only changes sign.
        const double sin_c = std::sin(hill.dist);
        const double alpha =
            std::atan2(-sin_d_lon * cos_lat / sin_c,
                       (sin_lat - sin_lat0 * std::cos(hill.dist)) / (cos_lat0 * sin_c));
        // atan2 yields (−π, π]; fmod maps it into [0, 2π), so −π/2 becomes 3π/2.
        hill.alph = std::fmod(alpha + TWO_PI, TWO_PI);
    }
    reset_terrain(pano);
    std::vector<double> alph(pano.hills.size());
    for (std::size_t i = 0; i < pano.hills.size(); ++i)
        alph[i] = pano.hills[i].alph;
    // Descending azimuth order is what mark_hidden's binary searches over close rely on.
    pano.sorted = indices_by_descending(alph);
    update_close_mountains(pano);
}

void update_close_mountains(Panorama& pano) {
    pano.close.clear();
    for (std::size_t index : pano.sorted) {
        Hill& hill = pano.hills[index];
        bool is_close;
        // Track points are always close; a hill at the viewpoint never is, as its dist is 0;
        // otherwise height over ground distance decides: 1000 m at 50 km gives 0.02.
        if (hill.flags & TRACK_POINT) {
            is_close = true;
        } else if (hill.lat == pano.view_lat && hill.lon == pano.view_lon) {
            is_close = false;
        } else {
            is_close = hill.height / (hill.dist * MEAN_EARTH_RADIUS) > pano.height_dist_ratio;
        }
        if (!is_close) continue;
        // Only close hills get a fresh elevation; the others keep whatever elev they had.
        hill.elev =
            elevation_angle(pano.view_lat, pano.view_height, hill.lat, hill.height, hill.dist);
        pano.close.push_back(index);
    }
    // Hiding needs the elevations just set, and visibility comes after both hiding passes.
    mark_hidden(pano);
    mark_terrain_hidden(pano);
    update_visible_mountains(pano);
}

void reset_terrain(Panorama& pano) {
    PanoramaTerrain& terrain = pano.terrain;
    terrain.verdicts.assign(pano.hills.size(), PanoramaTerrain::UNTESTED);
    terrain.eye = terrain.tiles
                      ? terrain_eye(*terrain.tiles, pano.view_lat, pano.view_lon, pano.view_height)
                      : TerrainEye{pano.view_lat, pano.view_lon, pano.view_height,
                                   std::numeric_limits<double>::quiet_NaN(), false};
}

void mark_terrain_hidden(Panorama& pano) {
    PanoramaTerrain& terrain = pano.terrain;
    // A verdict list of the wrong size means the hills changed since the last reset, so the cache
    // is rebuilt.
    if (terrain.verdicts.size() != pano.hills.size()) reset_terrain(pano);
    for (std::size_t index : pano.close) {
        Hill& hill = pano.hills[index];
        // Cleared first so that without tiles, or for duplicates, the flag ends up unset.
        hill.flags &= ~TERRAIN_HIDDEN;
        if (!terrain.tiles || (hill.flags & DUPLICATE)) continue;
        std::uint8_t& verdict = terrain.verdicts[index];
        // The verdict is cached, so terrain_hides runs at most once per hill until reset_terrain.
        if (verdict == PanoramaTerrain::UNTESTED)
            verdict = terrain_hides(*terrain.tiles, terrain.eye, hill) ? PanoramaTerrain::COVERED
                                                                       : PanoramaTerrain::CLEAR;
        if (verdict == PanoramaTerrain::COVERED) hill.flags |= TERRAIN_HIDDEN;
    }
}

void set_terrain(Panorama& pano, TileCache* tiles) {
    pano.terrain.tiles = tiles;
    reset_terrain(pano);
    update_close_mountains(pano);
}

// A summit b hides a when b is at most as far away, not lower, and the slope from a up to b,
// (b.elev − a.elev) / |a.alph − b.alph|, is infinite or exceeds hide_threshold (b at most a right
// angle clockwise of a; any distance anticlockwise). Since the slope is at most
// (highest elevation nearby − a.elev) / |Δα|, only hills within that azimuth window of a can
// hide it. `close` is ordered by azimuth, so the window is an index range, and the elevation
// maximum within the range shrinks the window again. Inside the window every pair gets the
// plain test, so the flags are exactly those of comparing every pair.
std::size_t mark_hidden(Panorama& pano) {
    const std::vector<std::size_t>& close = pano.close;
    std::vector<Hill>& hills = pano.hills;
    const std::size_t n = close.size();
    const double threshold = pano.hide_threshold;

    std::vector<double> alph(n), hider_elev(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Hill& b = hills[close[k]];
        alph[k] = b.alph;
        // Duplicates, track points and hills without elevation can never hide another; −∞ keeps
        // them from raising any window maximum.
        const bool can_hide = !(b.flags & (DUPLICATE | TRACK_POINT)) && !std::isnan(b.elev);
        hider_elev[k] = can_hide ? b.elev : -std::numeric_limits<double>::infinity();
    }
    const SparseMax highest(hider_elev);
    // Slack over the window bound that covers rounding in the differences and the division.
    auto window = [&](double elev_max, double elev) {
        // A threshold that is zero, negative or not a number gives an unbounded window, so every
        // pair is tested.
        if (!(threshold > 0)) return std::numeric_limits<double>::infinity();
        // With highest elevation 0.05, a.elev 0.02 and threshold 0.1, the window reaches about 0.3
        // radians.
        return (elev_max - elev) / threshold * (1 + 1e-9) + 1e-12;
    };
    // `close` is sorted by alph, largest first, with values that are not numbers last.
    auto first_at_most = [&](double limit) {
        // NaN azimuths fail both comparisons and so sit in the false part, matching their place at
        // the end of close.
        return static_cast<std::size_t>(
            std::partition_point(alph.begin(), alph.end(), [&](double v) { return v > limit; }) -
            alph.begin());
    };
    auto first_below = [&](double limit) {
        return static_cast<std::size_t>(
            std::partition_point(alph.begin(), alph.end(), [&](double v) { return v >= limit; }) -
            alph.begin());
    };

    std::size_t compared = 0;
    for (std::size_t i = 0; i < n; ++i) {
        Hill& a = hills[close[i]];
        a.flags &= ~HIDDEN;
        if (a.flags & DUPLICATE) continue;
        // With no azimuth or elevation every slope is not a number: nothing can hide a.
        if (std::isnan(a.alph) || std::isnan(a.elev)) continue;

        // Index window [lo, i) of larger azimuths and (i, hi) of smaller ones.
        std::size_t lo = 0, hi = n;
        double reach_left = window(highest.max(0, i), a.elev);
        // The right side, smaller azimuths, is capped near a right angle because hides refuses a
        // larger d_alph there.
        double reach_right = std::min(window(highest.max(i + 1, n), a.elev), RIGHT_ANGLE + 1e-9);
        // Each round narrows the index range, which may lower its maximum and so narrow the reach
        // again; it stops after four rounds, on a fixed point, or when neither side has a higher
        // hill.
        for (int round = 0; round < 4; ++round) {
            if (!(reach_left > 0) && !(reach_right > 0)) break;
            std::size_t new_lo = reach_left > 0 ? first_at_most(a.alph + reach_left) : i;
            std::size_t new_hi = reach_right > 0 ? first_below(a.alph - reach_right) : i + 1;
            new_lo = std::min(new_lo, i);
            new_hi = std::max(new_hi, i + 1);
            if (new_lo == lo && new_hi == hi) break;
            lo = new_lo;
            hi = new_hi;
            reach_left = window(highest.max(lo, i), a.elev);
            reach_right = std::min(window(highest.max(i + 1, hi), a.elev), RIGHT_ANGLE + 1e-9);
        }
        // A reach that is not positive means no hider on that side is as high as a, so that side
        // is emptied.
        if (!(reach_left > 0)) lo = i;
        if (!(reach_right > 0)) hi = i + 1;

        auto hides = [&](std::size_t k) {
            const Hill& b = hills[close[k]];
            ++compared;
            if (b.flags & (DUPLICATE | TRACK_POINT)) return false;
            const double d_alph = a.alph - b.alph;
            if (d_alph > RIGHT_ANGLE) return false;
            if (a.dist < b.dist) return false;
            if (a.elev > b.elev) return false;
            // With equal azimuths a higher b gives an infinite slope and hides a, while equal
            // elevations give 0/0, which hides nothing.
            const double slope = (b.elev - a.elev) / std::abs(d_alph);
            return std::isinf(slope) || slope > threshold;
        };
        bool hidden = false;
        // The scan stops at the first hider found.
        for (std::size_t k = lo; k < i && !hidden; ++k)
            hidden = hides(k);
        for (std::size_t k = i + 1; k < hi && !hidden; ++k)
            hidden = hides(k);
        if (hidden) a.flags |= HIDDEN;
    }
    return compared;
}

void update_visible_mountains(Panorama& pano, std::span<const std::size_t> excluded) {
    pano.visible.clear();
    const double view_angle = pano.projection->get_view_angle();
    const double c_view = pano.params.c_view;
    for (std::size_t index : pano.close) {
        Hill& hill = pano.hills[index];
        bool in_view = false;
        if (std::isfinite(hill.alph) && std::isfinite(c_view)) {
            // w is the azimuth's offset from the view centre after normalising; a max_view_angle
            // of zero or less sets no extra limit.
            const double w = std::abs(normalise_angle(hill.alph - c_view));
            in_view = w < view_angle && (pano.max_view_angle <= 0 || w < pano.max_view_angle);
        }
        if (in_view) {
            pano.visible.push_back(index);
            hill.flags |= VISIBLE;
        } else {
            hill.flags &= ~VISIBLE;
        }
    }
    update_coordinates(pano, excluded);
}

void update_coordinates(Panorama& pano, std::span<const std::size_t> excluded) {
    for (std::size_t index : pano.visible) {
        // Excluded hills keep their previous x and y.
        if (!excluded.empty() && contains(excluded, index)) continue;
        Hill& hill = pano.hills[index];
        std::tie(hill.x, hill.y) =
            pano.projection->get_coordinates(hill.alph, hill.elev, pano.params);
    }
}

void auto_visibility(Panorama& pano) {
    auto visible_at = [&](double ratio) {
        pano.height_dist_ratio = ratio;
        update_close_mountains(pano);
        return pano.visible.size();
    };
    update_close_mountains(pano);
    std::size_t count = pano.visible.size();
    // From 12 to 60 visible hills the ratio is kept; if even 0.01 shows fewer than 12, the
    // panorama stays at 0.01.
    if (count >= 12 && count <= 60) return;
    if (visible_at(0.01) < 12) return;
    double lo = 0.01, hi = 0.1, best = 0.01;
    // Bisection for the largest ratio in [0.01, 0.1] still showing at least 12 hills; halving 0.09
    // to 0.002 or less takes six probes, each re-running the whole chain.
    while (hi - lo > 0.002) {
        const double mid = (lo + hi) / 2;
        if (visible_at(mid) < 12) {
            hi = mid;
        } else {
            best = mid;
            lo = mid;
        }
    }
    // The last probe may have failed, so the best ratio is applied once more to leave the panorama
    // in its state.
    visible_at(best);
}

void set_projection(Panorama& pano, ProjectionType type) {
    pano.projection_type = type;
    pano.projection = &projection_for(type);
    update_angles(pano);
}

void add_hills(Panorama& pano, std::span<const Hill> new_hills) {
    pano.hills.insert(pano.hills.end(), new_hills.begin(), new_hills.end());
    // Duplicates are marked over the whole list, the hills already present included.
    mark_duplicates(pano.hills);
    update_angles(pano);
}

void remove_hills(Panorama& pano) {
    std::erase_if(pano.hills, [](const Hill& hill) { return hill.flags & TRACK_POINT; });
    // Erasing shifts indices, so the index lists are emptied; they stay empty until update_angles
    // runs again.
    pano.sorted.clear();
    pano.close.clear();
    pano.visible.clear();
}

Result<std::size_t> load_data_from_bytes(Panorama& pano, ByteView bytes) {
    PeakList list = read_peak_list(bytes);
    // An empty reason means the bytes were accepted as a peak list.
    if (std::string why = why_not_a_peak_list(list, bytes.size()); !why.empty())
        return Error{"not a peak list (" + why + ")"};
    mark_duplicates(list.hills);
    // Replaces every hill, track points included; other_lines stays readable after the hills are
    // moved out.
    pano.hills = std::move(list.hills);
    update_angles(pano);
    return list.other_lines;
}

} // namespace tarnik
