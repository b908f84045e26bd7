/*
 * Hands out one shared static instance per projection type and helps map between azimuths and
 * image x. mac_params unwraps a hill's azimuth to lie within half a turn of c_view, so projections
 * never see a 2π jump. alph_at_img_x inverts mac_x numerically.
 */
#include "core/projection.hpp"

#include "core/cylindrical.hpp"
#include "core/numbers.hpp"
#include "core/rectilinear.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

const char* projection_type_name(ProjectionType type) {
    return type == ProjectionType::Cylindrical ? "Cylindrical" : "Rectilinear";
}

const Projection& projection_for(ProjectionType type) {
    static const ProjectionRectilinear rectilinear;
    static const ProjectionCylindrical cylindrical;
    if (type == ProjectionType::Cylindrical) return cylindrical;
    return rectilinear;
}

double normalise_angle(double delta) {
    if (!std::isfinite(delta)) return std::nan("");
    // Example: 3π/2 wraps to -π/2. The result lies in (-π, π].
    double w = std::fmod(delta, TWO_PI);
    if (w > PI) return w - TWO_PI;
    if (w <= -PI) return w + TWO_PI;
    return w;
}

MacParams mac_params(const ViewParams& params, double azimuth, double elevation) {
    return MacParams{params.c_view, params.c_pitch, params.c_roll,
                     params.scale,  params.k0,      params.k1,
                     params.x0,     params.c_view + normalise_angle(azimuth - params.c_view),
                     elevation};
}

double alph_at_img_x(bool cylindrical, const Projection& projection, const ViewParams& params,
                     double img_x, double center) {
    const double u = img_x / params.scale;
    const double limit = cylindrical ? 3.1 : 1.55;
    const double guess = cylindrical ? u : std::atan(u);
    const double lo = center - limit;
    const double hi = center + limit;
    auto clamp = [&](double a) { return std::clamp(a, lo, hi); };

    ViewParams around = params;
    around.c_view = center;
    auto x_at = [&](double azimuth) { return projection.mac_x(mac_params(around, azimuth, 0.0)); };

    double alph = clamp(center + guess);
    // Runs at most six Newton steps with a central-difference slope, each step limited to 0.3 rad
    // and kept within center ± limit. It stops early on a flat or non-finite slope.
    for (int i = 0; i < 6; ++i) {
        const double f = x_at(alph);
        const double d = (x_at(alph + 1e-5) - x_at(alph - 1e-5)) / 2e-5;
        if (!std::isfinite(d) || std::abs(d) < 1e-9) break;
        const double step = std::clamp((f - img_x) / d, -0.3, 0.3);
        alph = clamp(alph - step);
        if (std::abs(step) < 1e-10) break;
    }
    return alph;
}

} // namespace tarnik
