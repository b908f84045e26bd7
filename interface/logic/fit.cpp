#include "interface/logic/fit.hpp"

#include "core/lsq.hpp"
#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/compile.h>
#include <numeric>

namespace tarnik {

namespace {

constexpr double MIN_SCALE = 50; // pixels per unit; anything smaller is no real lens
constexpr double MIN_ORDER_ANGLE = 0.03490658503988659; // 2°: closer peaks may swap places
constexpr double MIN_MARKER_PIXELS = 5;                 // marker distances below this say nothing

double degrees(double radians) {
    return radians / RAD_PER_DEG;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

std::string params_text(const ViewParams& p) {
    return "center=" + fixed(degrees(p.c_view), 2) + " pitch=" + fixed(degrees(p.c_pitch), 2) +
           " roll=" + fixed(degrees(p.c_roll), 2) + " scale=" + fixed(p.scale, 0) +
           " k0=" + fixed(p.k0, 5) + " k1=" + fixed(p.k1, 7) + " x0=" + fixed(p.x0, 1);
}

void log_start(double view_angle, const ViewParams& p, std::span<const Hill> points) {
    std::vector<std::string> markers;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Hill& h = points[i];
        markers.push_back(fmt::format(FMT_COMPILE("[{}] {} az={} el={} px=({},{})"), i, h.name,
                                      fixed(degrees(h.alph), 2), fixed(degrees(h.elev), 2),
                                      fixed(h.x, 0), fixed(h.y, 0)));
    }
    flog(fmt::format(FMT_COMPILE("comp_params proj_view={}deg n={} start[{}] markers: {}"),
                     fixed(degrees(view_angle), 0), points.size(), params_text(p), join(markers)));
}

// Start values from the first two markers: the heading halfway between their peaks and the
// scale their distances give.
struct TwoMarkerStart {
    double c0 = 0;             // radians, start heading
    std::vector<double> seeds; // start scales, the first one s0
};

// The first pair (outer loop over the list, inner loop over the list) of markers on the same side
// of the image centre whose distances from it no rectilinear view can produce.
std::string check_spread(std::span<const Hill> points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::size_t j = 0; j < points.size(); ++j) {
            if (i == j) continue;
            bool i_nearer = std::abs(points[i].x) <= std::abs(points[j].x);
            const Hill& a = i_nearer ? points[i] : points[j];
            const Hill& b = i_nearer ? points[j] : points[i];
            if (std::abs(a.x) < MIN_MARKER_PIXELS || a.x * b.x <= 0) continue;
            double delta = std::abs(normalise_angle(b.alph - a.alph));
            // x = scale·tan(angle from the centre): two points delta apart on one side are at
            // least this ratio apart in distance.
            double need = std::pow(std::tan(delta / 2 + PI / 4), 2);
            double ratio = std::abs(b.x / a.x);
            if (ratio < 0.9 * need) {
                return b.name + " is " + fixed(ratio, 1) +
                       " times farther from the image center than " + a.name + " (" +
                       fixed(std::abs(b.x), 0) + " px vs " + fixed(std::abs(a.x), 0) +
                       " px, both " + (b.x >= 0 ? "right" : "left") + " of center). A pair " +
                       fixed(degrees(delta), 1) +
                       " deg apart in azimuth needs a distance ratio of at least " +
                       fixed(need, 0) +
                       " in rectilinear mode. This looks like a panorama - switch to Panorama "
                       "(cylindrical) mode, or place the view center between the peaks.";
            }
        }
    }
    return {};
}

Result<TwoMarkerStart> analyse_two_markers(std::span<const Hill> points, bool full_circle) {
    const Hill& p0 = points[0];
    const Hill& p1 = points[1];
    double dx = p1.x - p0.x;
    double d = normalise_angle(p1.alph - p0.alph);
    double d_alpha = d;
    if (full_circle) {
        // Around the whole circle the markers' order tells which way round the peaks lie.
        if (dx >= 0 && d_alpha <= 0)
            d_alpha += TWO_PI;
        else if (dx < 0 && d_alpha >= 0)
            d_alpha -= TWO_PI;
    }
    double s0 = std::abs(dx) / std::abs(d_alpha);
    // An infinite scale (two peaks at one azimuth) cannot be fitted either.
    if (!std::isfinite(s0) || s0 < MIN_SCALE)
        return Error{"Could not determine initial scale value (" + shortest(s0) + ")"};
    if (!full_circle && std::abs(d) > MIN_ORDER_ANGLE && std::abs(dx) > MIN_MARKER_PIXELS &&
        dx * d < 0) {
        return Error{"Wrong marker order: " + p1.name + " (az " + fixed(degrees(p1.alph), 1) +
                     " deg) must be " + (d < 0 ? "left" : "right") + " of " + p0.name + " (az " +
                     fixed(degrees(p0.alph), 1) + " deg) in the image"};
    }
    TwoMarkerStart start;
    start.c0 = normalise_angle(p0.alph + d_alpha / 2);
    if (!full_circle) {
        std::string spread = check_spread(points);
        if (!spread.empty()) return Error{spread};
    }
    // The scale of a rectilinear view centred between the two peaks.
    start.seeds.push_back(s0);
    double t = 2 * std::tan(std::abs(d_alpha) / 2);
    if (std::abs(t) > 0.001) {
        double s1 = std::abs(dx) / t;
        s1 = std::isnan(s1) ? MIN_SCALE : std::max(s1, MIN_SCALE);
        if (std::isfinite(s1) && std::abs(s1 - s0) > 0.02 * s0) start.seeds.push_back(s1);
    }
    std::vector<std::string> seeds;
    for (double s : start.seeds)
        seeds.push_back(fixed(s, 0));
    flog("d_img=" + fixed(degrees(d_alpha), 2) + "deg scale0=" + fixed(s0, 0) +
         " center0=" + fixed(degrees(start.c0), 2) + "deg scale_seeds=[" + join(seeds) + "]");
    return start;
}

bool valid_fit(const ViewParams& p, std::span<const Hill> points, double limit) {
    if (!std::isfinite(p.scale) || p.scale < MIN_SCALE) return false;
    return std::all_of(points.begin(), points.end(), [&](const Hill& h) {
        return std::abs(normalise_angle(h.alph - p.c_view)) < limit;
    });
}

// Start pitch for scale s: the mean camera pitch that puts each peak at its marker's height.
double pitch_seed(std::span<const Hill> points, double s) {
    if (!(s > 1)) return 0;
    double sum = 0;
    std::size_t count = 0;
    for (const Hill& h : points) {
        if (!std::isfinite(h.y)) continue;
        sum += std::atan(h.y / s + std::tan(h.elev));
        ++count;
    }
    return count == 0 ? 0 : sum / static_cast<double>(count);
}

// Fits mode 1 from every seed scale with two start pitches and keeps the cheapest valid result
// in `v`; returns its cost.
double search_seeds(const Projection& projection, std::span<const Hill> points,
                    std::span<const std::size_t> indices, const TwoMarkerStart& start,
                    bool full_circle, ViewParams& v) {
    const double limit = full_circle ? PI : PI / 2;
    bool have_best = false;
    ViewParams best;
    double best_cost = 0;
    for (double s : start.seeds) {
        bool done = false;
        for (double pitch : {0.0, pitch_seed(points, s)}) {
            ViewParams trial = v;
            trial.c_view = start.c0;
            trial.scale = s;
            trial.c_pitch = pitch;
            double cost = lsq(projection, points, indices, trial, 1);
            bool valid = valid_fit(trial, points, limit);
            flog("seed c=" + fixed_width(degrees(start.c0), 7, 1) + " s=" + fixed_width(s, 6, 0) +
                 " p=" + fixed_width(degrees(pitch), 6, 2) + " cost=" + fixed_width(cost, 12, 3) +
                 " " + (valid ? "valid" : "INVALID"));
            if (std::isfinite(cost) && valid && (!have_best || cost < best_cost)) {
                have_best = true;
                best = trial;
                best_cost = cost;
                // Sub-pixel agreement: no other start can do meaningfully better.
                if (cost < 1.0) {
                    done = true;
                    break;
                }
            }
        }
        if (done) break;
    }
    if (!have_best) {
        flog("no valid seed result; plain fit for diagnostics");
        return lsq(projection, points, indices, v, 1);
    }
    flog("chosen cost=" + fixed(best_cost, 3) + " center=" + fixed(degrees(best.c_view), 3) +
         " pitch=" + fixed(degrees(best.c_pitch), 3) + " roll=" + fixed(degrees(best.c_roll), 3) +
         " scale=" + fixed(best.scale, 1));
    v = best;
    return best_cost;
}

// The fitted view parameters for the fit points, or the reason there are none. Writes the log.
Result<ViewParams> fit_view(const Panorama& panorama, std::span<const Hill> points,
                            bool fit_distortion) {
    const Projection& projection = *panorama.projection;
    const double view_angle = projection.get_view_angle();
    const bool full_circle = view_angle >= PI;
    const std::size_t n = points.size();
    std::vector<std::size_t> indices(n);
    std::iota(indices.begin(), indices.end(), std::size_t{0});

    log_start(view_angle, panorama.params, points);

    ViewParams v = panorama.params;
    v.c_view = points[0].alph;
    v.c_pitch = 0;

    Result<TwoMarkerStart> start = TwoMarkerStart{};
    if (n >= 2) {
        start = analyse_two_markers(points, full_circle);
        if (!start) return Error{start.error()};
        v.c_roll = 0;
        v.scale = start.value().seeds.front();
        v.c_view = start.value().c0;
    }

    // The cylindrical projection has no distortion and answers not a number here.
    MacParams gate = mac_params(v, points[0].alph, points[0].elev);
    const bool distortion = std::isfinite(projection.mac_x_dk0(gate)) && n >= 4 && fit_distortion;
    if (distortion) v.k0 = v.k1 = v.x0 = 0;

    double cost = 0;
    if (n == 1) {
        cost = lsq(projection, points, indices, v, 0);
        flog("single-marker fit cost=" + fixed(cost, 3) + " center=" + fixed(degrees(v.c_view), 3) +
             " pitch=" + fixed(degrees(v.c_pitch), 3));
    } else {
        cost = search_seeds(projection, points, indices, start.value(), full_circle, v);
    }

    if (distortion) {
        cost = lsq(projection, points, indices, v, 2);
        flog("distortion fit cost=" + fixed(cost, 3) + " k0=" + fixed(v.k0, 5) +
             " k1=" + fixed(v.k1, 7) + " x0=" + fixed(v.x0, 1));
    }

    // An infinite scale would pass a plain "at least 50" test but puts every peak at infinity.
    if (!std::isfinite(v.scale) || v.scale < MIN_SCALE)
        return Error{"Could not determine reasonable view parameters (scale=" + fixed(v.scale, 1) +
                     ")"};

    double mean = cost / static_cast<double>(n);
    double rms = std::sqrt(std::isnan(mean) ? 0 : std::max(mean, 0.0));
    flog("final rms=" + fixed(rms, 2) + "px");
    return v;
}

} // namespace

FitOutcome run_fit(Panorama& panorama, std::span<const Marker> markers, std::uint32_t image_width,
                   const UiParams& ui, bool fit_distortion) {
    FitOutcome out{{}, ui, {}, {}};
    if (markers.empty()) return out;

    std::vector<Hill> points;
    points.reserve(markers.size());
    for (const Marker& m : markers) {
        Hill h = panorama.hills[m.hill];
        h.x = m.x;
        h.y = m.y;
        points.push_back(std::move(h));
    }

    Result<ViewParams> fitted = fit_view(panorama, points, fit_distortion);
    if (fitted) {
        panorama.params = fitted.value();
        update_visible_mountains(panorama);
    } else {
        out.error = fitted.error();
        flog("REJECT: " + out.error);
    }

    std::vector<std::string> log = take_flog();
    if (!log.empty()) {
        out.console.push_back(
            fmt::format(FMT_COMPILE("tarnik fit session ({} markers, fit_distortion={})"),
                        markers.size(), fit_distortion));
        for (auto& line : log)
            out.console.push_back("  " + line);
        if (!fitted) out.console.push_back("  => fit failed: " + out.error);
    }

    if (!fitted) {
        out.fit_info = "fit failed: " + out.error;
        return out;
    }
    const ViewParams& p = panorama.params;
    out.params.azimuth = heading_degrees(p.c_view);
    double width = std::max<double>(image_width, 1);
    out.params.focal_35mm = std::clamp(focal_from_scale(p.scale, width), 1.0, 300.0);
    out.params.pitch = degrees(p.c_pitch);
    out.params.roll = degrees(p.c_roll);
    out.fit_info = "fit: az " + fixed(degrees(p.c_view), 2) + "° · pitch " +
                   fixed(degrees(p.c_pitch), 2) + "° · roll " + fixed(degrees(p.c_roll), 2) +
                   "° · scale " + fixed(p.scale, 1);
    return out;
}

} // namespace tarnik
