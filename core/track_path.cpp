#include "core/track_path.hpp"

#include "core/panorama.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

// A height is judged against the median of itself and this many known heights nearest to it
// along the track (within as many points on either side): a running median, which two glitches
// side by side do not move.
constexpr std::size_t HEIGHT_NEIGHBOURS = 4;

// The median of at most HEIGHT_NEIGHBOURS + 1 values, sorted in place by insertion (std::sort on
// so small a fixed array trips the compiler's bounds warning).
double median(std::span<double> values) {
    const std::size_t n = values.size();
    for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && values[j - 1] > values[j]; --j)
            std::swap(values[j - 1], values[j]);
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Whether the known height of point i leaps away from its neighbours'.
bool is_glitch(std::span<const TrackPoint> points, std::size_t i) {
    double window[HEIGHT_NEIGHBOURS + 1] = {points[i].height};
    std::size_t count = 1;
    double reach = 0;
    for (std::size_t step = 1; step <= HEIGHT_NEIGHBOURS && count <= HEIGHT_NEIGHBOURS; ++step) {
        for (std::size_t j : {i - step, i + step}) { // i - step wraps round when below 0
            if (j >= points.size() || !std::isfinite(points[j].height)) continue;
            if (count > HEIGHT_NEIGHBOURS) break;
            window[count++] = points[j].height;
            reach = std::max(reach, std::abs(points[j].along - points[i].along));
        }
    }
    if (count < 3) return false;
    return std::abs(points[i].height - median({window, count})) > HEIGHT_SPIKE_ALLOWANCE + reach;
}

double lerp(double a, double b, double f) {
    return a + (b - a) * f;
}

} // namespace

std::vector<double> sound_heights(std::span<const TrackPoint> points) {
    const std::size_t n = points.size();
    std::vector<std::size_t> sound;
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(points[i].height) && !is_glitch(points, i)) sound.push_back(i);
    std::vector<double> heights(n, 0.0);
    if (sound.empty()) return heights;
    std::size_t next = 0; // the first sound point at or after i
    for (std::size_t i = 0; i < n; ++i) {
        while (next < sound.size() && sound[next] < i)
            ++next;
        if (next < sound.size() && sound[next] == i) {
            heights[i] = points[i].height;
        } else if (next == 0 || next == sound.size()) {
            heights[i] = points[sound[next == 0 ? 0 : next - 1]].height;
        } else {
            const TrackPoint& a = points[sound[next - 1]];
            const TrackPoint& b = points[sound[next]];
            const double span = b.along - a.along;
            const double f = span > 0 ? (points[i].along - a.along) / span : 0;
            heights[i] = lerp(a.height, b.height, std::clamp(f, 0.0, 1.0));
        }
    }
    return heights;
}

std::optional<TrackFix> track_position_at(std::span<const TrackPoint> points,
                                          std::span<const double> heights, double time,
                                          double max_gap) {
    if (!std::isfinite(time) || heights.size() != points.size()) return std::nullopt;
    // The latest point at or before `time` and the earliest after it, as if the points were
    // sorted by time (stably: of equal times the later in the file comes later).
    std::optional<std::size_t> before, after;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double t = points[i].time;
        if (!std::isfinite(t)) continue;
        if (t <= time && (!before || t >= points[*before].time)) before = i;
        if (t > time && (!after || t < points[*after].time)) after = i;
    }
    if (!before && !after) return std::nullopt;
    const std::size_t a = before ? *before : *after;
    const std::size_t b = after ? *after : *before;
    const double ta = points[a].time, tb = points[b].time;
    const double gap = std::min(std::abs(time - ta), std::abs(time - tb));
    if (!(gap <= max_gap)) return std::nullopt;

    const double f = tb > ta ? std::clamp((time - ta) / (tb - ta), 0.0, 1.0) : 0.0;
    const TrackPoint& p = points[a];
    const TrackPoint& q = points[b];
    TrackFix fix;
    fix.lat = lerp(p.lat, q.lat, f);
    // The shorter way round, should the two points straddle the antimeridian.
    fix.lon = normalise_angle(p.lon + normalise_angle(q.lon - p.lon) * f);
    fix.height = lerp(heights[a], heights[b], f);
    fix.along = lerp(p.along, q.along, f);
    fix.gap = gap;
    return fix;
}

std::optional<TimeSpan> track_time_span(std::span<const TrackPoint> points) {
    std::optional<TimeSpan> span;
    for (const TrackPoint& point : points) {
        if (!std::isfinite(point.time)) continue;
        if (!span) span = TimeSpan{point.time, point.time};
        span->first = std::min(span->first, point.time);
        span->last = std::max(span->last, point.time);
    }
    return span;
}

std::optional<TrackNearest> nearest_on_track(std::span<const TrackPoint> points, double lat,
                                             double lon) {
    if (points.empty()) return std::nullopt;
    // A plane tangent at the place: metres east and north. Only the near pieces of the track
    // matter, and near the place the plane is exact enough.
    const double east_per_radian = MEAN_EARTH_RADIUS * std::cos(lat);
    auto plane = [&](const TrackPoint& point) {
        return std::pair{normalise_angle(point.lon - lon) * east_per_radian,
                         (point.lat - lat) * MEAN_EARTH_RADIUS};
    };
    auto [x0, y0] = plane(points[0]);
    TrackNearest best{std::hypot(x0, y0), points[0].along};
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const auto [ax, ay] = plane(points[i]);
        const auto [bx, by] = plane(points[i + 1]);
        const double dx = bx - ax, dy = by - ay;
        const double length2 = dx * dx + dy * dy;
        const double t = length2 > 0 ? std::clamp(-(ax * dx + ay * dy) / length2, 0.0, 1.0) : 0.0;
        const double distance = std::hypot(ax + t * dx, ay + t * dy);
        if (distance < best.distance)
            best = {distance, lerp(points[i].along, points[i + 1].along, t)};
    }
    return best;
}

} // namespace tarnik
