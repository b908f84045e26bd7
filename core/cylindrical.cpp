/*
 * Projects an azimuth and elevation onto a cylinder unrolled around the viewpoint, and gives the
 * partial derivatives of the pixel coordinates for least-squares fitting. The mac_* methods each
 * rebuild the shared geometry from MacParams: Δ, T = tan(elev − pitch), and the roll's sine and
 * cosine. That point is then rotated by the roll and multiplied by the scale.
 */
#include "core/cylindrical.hpp"

#include <cmath>
#include <limits>

namespace tarnik {

namespace {

// Δ is the plain azimuth difference: callers bring alph to within ±π of c_view.
struct Geometry {
    double delta, T, sin_roll, cos_roll;
};

// T uses tan(e − p) = (tan e − tan p) / (1 + tan p·tan e), so it needs only the two tangents.
Geometry geometry(const MacParams& p) {
    const double tan_e = std::tan(p.elev), tan_p = std::tan(p.c_pitch);
    return {p.alph - p.c_view, (tan_e - tan_p) / (tan_p * tan_e + 1), std::sin(p.c_roll),
            std::cos(p.c_roll)};
}

// −∂T/∂pitch, T being tan(elev − pitch).
double g_factor(const MacParams& p) {
    const double tan_e = std::tan(p.elev), tan_p = std::tan(p.c_pitch);
    const double q = tan_p * tan_e + 1;
    const double sec_p = 1 / std::cos(p.c_pitch);
    // With t = tan p, T = (tan e − t)/q, and differentiating by t gives −1/q − tan e·(tan e −
    // t)/q². Multiplying by dt/dp = sec² p and changing the sign gives this value.
    return sec_p * sec_p * (1 / q + tan_e * (tan_e - tan_p) / (q * q));
}

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

} // namespace

// A cylinder covers the full turn, 2π radians.
double ProjectionCylindrical::get_view_angle() const { return 6.2831853; }

// Example: with roll 0, pitch 0, elev 0.1, Δ 0.2 and scale 1000, x = 200 and y = −1000·tan 0.1 ≈
// −100.3, so higher points have smaller y.
double ProjectionCylindrical::mac_x(const MacParams& p) const {
    const Geometry g = geometry(p);
    return p.scale * (g.cos_roll * g.delta - g.sin_roll * g.T);
}
double ProjectionCylindrical::mac_y(const MacParams& p) const {
    const Geometry g = geometry(p);
    return p.scale * (-g.sin_roll * g.delta - g.cos_roll * g.T);
}

double ProjectionCylindrical::mac_x_dc_view(const MacParams& p) const {
    return -p.scale * std::cos(p.c_roll);
}
double ProjectionCylindrical::mac_x_dc_pitch(const MacParams& p) const {
    return p.scale * std::sin(p.c_roll) * g_factor(p);
}
// Differentiating x by roll gives scale·(−sin r·Δ − cos r·T), which is y itself.
double ProjectionCylindrical::mac_x_dc_roll(const MacParams& p) const { return mac_y(p); }
double ProjectionCylindrical::mac_x_dscale(const MacParams& p) const {
    const Geometry g = geometry(p);
    return g.cos_roll * g.delta - g.sin_roll * g.T;
}
// The distortion terms k0, k1 and x0 never enter x or y here.
double ProjectionCylindrical::mac_x_dk0(const MacParams&) const { return NOT_A_NUMBER; }
double ProjectionCylindrical::mac_x_dk1(const MacParams&) const { return NOT_A_NUMBER; }
double ProjectionCylindrical::mac_x_dx0(const MacParams&) const { return NOT_A_NUMBER; }

double ProjectionCylindrical::mac_y_dc_view(const MacParams& p) const {
    return p.scale * std::sin(p.c_roll);
}
double ProjectionCylindrical::mac_y_dc_pitch(const MacParams& p) const {
    return p.scale * std::cos(p.c_roll) * g_factor(p);
}
double ProjectionCylindrical::mac_y_dc_roll(const MacParams& p) const {
    const Geometry g = geometry(p);
    return p.scale * (g.sin_roll * g.T - g.cos_roll * g.delta);
}
double ProjectionCylindrical::mac_y_dscale(const MacParams& p) const {
    const Geometry g = geometry(p);
    return -g.sin_roll * g.delta - g.cos_roll * g.T;
}
double ProjectionCylindrical::mac_y_dk0(const MacParams&) const { return NOT_A_NUMBER; }
double ProjectionCylindrical::mac_y_dk1(const MacParams&) const { return NOT_A_NUMBER; }
double ProjectionCylindrical::mac_y_dx0(const MacParams&) const { return NOT_A_NUMBER; }

std::pair<double, double> ProjectionCylindrical::get_coordinates(double azimuth, double elevation,
                                                                 const ViewParams& params) const {
    const MacParams p = mac_params(params, azimuth, elevation);
    return {mac_x(p), mac_y(p)};
}

} // namespace tarnik
