/*
 * Implements the pinhole projection: a direction is rotated by the view azimuth and pitch into
 * depth D and plane coordinates U, V, rolled, shifted by x0, divided by depth, then scaled by the
 * radial distortion factor f and by scale. Each ProjectionRectilinear method rebuilds the shared
 * Geometry of its one point. Each derivative pairs a per-parameter plane derivative with the chain
 * rule in image_derivative, except scale, k0 and k1, which enter only after the plane and are
 * differentiated directly. RectilinearCamera caches one view's sines and cosines to project many
 * unit vectors and to invert the mapping.
 */
#include "core/rectilinear.hpp"

#include <cmath>

namespace tarnik {

namespace {

// The pinhole geometry of one point: depth D along the optical axis, the rotated plane
// coordinates U (right) and V (down), the undistorted normalised position (X, Y) and the
// distortion factor f = 1 + k0·r + k1·r².
struct Geometry {
    double cos_e, sin_delta, cos_delta;
    double sin_pitch, cos_pitch, sin_roll, cos_roll;
    double D, U, V, X, Y, r, f;
};

Geometry geometry(const MacParams& p) {
    Geometry g{};
    const double sin_a = std::sin(p.alph), cos_a = std::cos(p.alph);
    const double sin_c = std::sin(p.c_view), cos_c = std::cos(p.c_view);
    const double sin_e = std::sin(p.elev);
    g.cos_e = std::cos(p.elev);
    // Sine and cosine of Δ = alph − c_view by the angle-difference identities; a point at alph =
    // c_view gives sin Δ = 0, cos Δ = 1.
    g.sin_delta = cos_c * sin_a - sin_c * cos_a;
    g.cos_delta = sin_c * sin_a + cos_c * cos_a;
    g.sin_pitch = std::sin(p.c_pitch);
    g.cos_pitch = std::cos(p.c_pitch);
    g.sin_roll = std::sin(p.c_roll);
    g.cos_roll = std::cos(p.c_roll);
    // With pitch 0 this gives D = cos e · cos Δ and V = −sin e, so a point above the horizon gets
    // negative V, matching image y pointing down; a point dead ahead on the horizon gives D = 1, U
    // = V = 0, X = x0, Y = 0.
    g.D = g.sin_pitch * sin_e + g.cos_pitch * g.cos_e * g.cos_delta;
    g.U = g.cos_e * g.sin_delta;
    g.V = g.sin_pitch * g.cos_e * g.cos_delta - g.cos_pitch * sin_e;
    // x0 is added after the division, so it shifts the distortion centre in normalised units
    // rather than the direction.
    g.X = p.x0 + (g.cos_roll * g.U + g.sin_roll * g.V) / g.D;
    g.Y = (g.cos_roll * g.V - g.sin_roll * g.U) / g.D;
    const double r2 = g.X * g.X + g.Y * g.Y;
    g.r = std::sqrt(r2);
    // For example k0 = 0.1, k1 = 0 and r = 0.5 give f = 1.05, pushing the point 5 % further out.
    g.f = p.k1 * r2 + p.k0 * g.r + 1;
    return g;
}

// Derivatives of X and Y for a parameter that moves U, V and D by dU, dV, dD.
struct PlaneDerivative {
    double dX, dY;
};

// Quotient rule on the rolled numerators over D, shared by every parameter that acts before the
// division.
PlaneDerivative through_plane(const Geometry& g, double dU, double dV, double dD) {
    const double d2 = g.D * g.D;
    return {(g.cos_roll * dU + g.sin_roll * dV) / g.D -
                (g.cos_roll * g.U + g.sin_roll * g.V) * dD / d2,
            (g.cos_roll * dV - g.sin_roll * dU) / g.D -
                (g.cos_roll * g.V - g.sin_roll * g.U) * dD / d2};
}

// Since Δ = alph − c_view, dΔ/dc_view = −1, so d(sin Δ) = −cos Δ and d(cos Δ) = sin Δ give these
// three rates.
PlaneDerivative d_c_view(const Geometry& g) {
    return through_plane(g, -g.cos_e * g.cos_delta, g.sin_pitch * g.cos_e * g.sin_delta,
                         g.cos_pitch * g.cos_e * g.sin_delta);
}
// Differentiating D and V by pitch gives dV = D and dD = −V; U does not depend on pitch.
PlaneDerivative d_c_pitch(const Geometry& g) { return through_plane(g, 0, g.D, -g.V); }
// Roll acts after the division, so the plane derivative is the rotation's own: (X − x0)' = Y and
// Y' = −(X − x0).
PlaneDerivative d_c_roll(const Geometry& g, const MacParams& p) { return {g.Y, -(g.X - p.x0)}; }
PlaneDerivative d_x0(const Geometry&) { return {1, 0}; }

// Chain rule through the distortion: image derivatives from plane derivatives. At r = 0 (the
// point on the distortion centre) the k0 term's limit is 0, since it carries the factor X or Y.
std::pair<double, double> image_derivative(const Geometry& g, const MacParams& p,
                                           PlaneDerivative d) {
    const double d_r2 = 2 * g.X * d.dX + 2 * g.Y * d.dY;
    // dr = d(r²) / (2r).
    const double d_f = p.k1 * d_r2 + (g.r > 0 ? p.k0 * d_r2 / (2 * g.r) : 0.0);
    return {p.scale * d.dX * g.f + p.scale * g.X * d_f, p.scale * d.dY * g.f + p.scale * g.Y * d_f};
}

} // namespace

// π/3 radians, 60°.
double ProjectionRectilinear::get_view_angle() const { return 1.0471976; }

double ProjectionRectilinear::mac_x(const MacParams& p) const {
    const Geometry g = geometry(p);
    return p.scale * g.X * g.f;
}
double ProjectionRectilinear::mac_y(const MacParams& p) const {
    const Geometry g = geometry(p);
    return p.scale * g.Y * g.f;
}

double ProjectionRectilinear::mac_x_dc_view(const MacParams& p) const {
    const Geometry g = geometry(p);
    return image_derivative(g, p, d_c_view(g)).first;
}
double ProjectionRectilinear::mac_x_dc_pitch(const MacParams& p) const {
    const Geometry g = geometry(p);
    return image_derivative(g, p, d_c_pitch(g)).first;
}
double ProjectionRectilinear::mac_x_dc_roll(const MacParams& p) const {
    const Geometry g = geometry(p);
    return image_derivative(g, p, d_c_roll(g, p)).first;
}
// The image is scale · X · f and neither X nor f depends on scale.
double ProjectionRectilinear::mac_x_dscale(const MacParams& p) const {
    const Geometry g = geometry(p);
    return g.X * g.f;
}
// f grows by r per unit of k0, and only f depends on k0.
double ProjectionRectilinear::mac_x_dk0(const MacParams& p) const {
    const Geometry g = geometry(p);
    return p.scale * g.X * g.r;
}
// f grows by r² per unit of k1.
double ProjectionRectilinear::mac_x_dk1(const MacParams& p) const {
    const Geometry g = geometry(p);
    return p.scale * g.X * g.r * g.r;
}
double ProjectionRectilinear::mac_x_dx0(const MacParams& p) const {
    const Geometry g = geometry(p);
    return image_derivative(g, p, d_x0(g)).first;
}

double ProjectionRectilinear::mac_y_dc_view(const MacParams& p) const {
    const Geometry g = geometry(p);
    return image_derivative(g, p, d_c_view(g)).second;
}
double ProjectionRectilinear::mac_y_dc_pitch(const MacParams& p) const {
    const Geometry g = geometry(p);
    return image_derivative(g, p, d_c_pitch(g)).second;
}
double ProjectionRectilinear::mac_y_dc_roll(const MacParams& p) const {
    const Geometry g = geometry(p);
    return image_derivative(g, p, d_c_roll(g, p)).second;
}
double ProjectionRectilinear::mac_y_dscale(const MacParams& p) const {
    const Geometry g = geometry(p);
    return g.Y * g.f;
}
double ProjectionRectilinear::mac_y_dk0(const MacParams& p) const {
    const Geometry g = geometry(p);
    return p.scale * g.Y * g.r;
}
double ProjectionRectilinear::mac_y_dk1(const MacParams& p) const {
    const Geometry g = geometry(p);
    return p.scale * g.Y * g.r * g.r;
}
double ProjectionRectilinear::mac_y_dx0(const MacParams& p) const {
    const Geometry g = geometry(p);
    return image_derivative(g, p, d_x0(g)).second;
}

std::pair<double, double> ProjectionRectilinear::get_coordinates(double azimuth, double elevation,
                                                                 const ViewParams& params) const {
    // mac_params first brings the azimuth within ±π of c_view.
    const MacParams p = mac_params(params, azimuth, elevation);
    const Geometry g = geometry(p);
    return {p.scale * g.X * g.f, p.scale * g.Y * g.f};
}

RectilinearCamera::RectilinearCamera(const ViewParams& view)
    : params(view), sin_view(std::sin(view.c_view)), cos_view(std::cos(view.c_view)),
      sin_pitch(std::sin(view.c_pitch)), cos_pitch(std::cos(view.c_pitch)),
      sin_roll(std::sin(view.c_roll)), cos_roll(std::cos(view.c_roll)) {}

std::pair<double, double> RectilinearCamera::image_of(double east, double north, double up) const {
    // cos e · sin Δ and cos e · cos Δ of the geometry above, from the unit vector.
    const double U = cos_view * east - sin_view * north;
    // Together with U these are cos e · sin Δ and cos e · cos Δ, read off the unit vector by
    // rotating east and north by c_view.
    const double ahead = sin_view * east + cos_view * north;
    const double D = sin_pitch * up + cos_pitch * ahead;
    const double V = sin_pitch * ahead - cos_pitch * up;
    const double X = params.x0 + (cos_roll * U + sin_roll * V) / D;
    const double Y = (cos_roll * V - sin_roll * U) / D;
    const double r2 = X * X + Y * Y;
    const double f = params.k1 * r2 + params.k0 * std::sqrt(r2) + 1;
    return {params.scale * X * f, params.scale * Y * f};
}

std::pair<double, double> RectilinearCamera::direction_at(double x, double y) const {
    // Back to normalised units, still distorted.
    double X = x / params.scale, Y = y / params.scale;
    if (params.k0 != 0 || params.k1 != 0) {
        // The distorted radius is r · (1 + k0 · r + k1 · r²); solve for r.
        const double distorted = std::hypot(X, Y);
        // Newton starts from the distorted radius; for k0 = 0.1, k1 = 0 and a distorted radius of
        // 0.525, one step gives 0.50006 against the exact 0.5.
        double r = distorted;
        for (int i = 0; i < 8; ++i) {
            const double slope = 1 + 2 * params.k0 * r + 3 * params.k1 * r * r;
            // Written negated so that a NaN slope also stops the iteration.
            if (!(std::abs(slope) > 1e-12)) break;
            r -= (r * (1 + params.k0 * r + params.k1 * r * r) - distorted) / slope;
        }
        const double f = 1 + params.k0 * r + params.k1 * r * r;
        X /= f;
        Y /= f;
    }
    // x0 is removed only after the distortion is undone, reversing the forward order.
    X -= params.x0;
    // The rotated plane coordinates U (right) and V (down) at depth 1 along the optical axis.
    const double U = cos_roll * X - sin_roll * Y;
    const double V = sin_roll * X + cos_roll * Y;
    // The point at depth D = 1 along the optical axis, the forward pitch rotation solved for the
    // horizontal and vertical parts.
    const double ahead = cos_pitch + V * sin_pitch; // horizontal, towards c_view
    const double up = sin_pitch - V * cos_pitch;
    // The azimuth is c_view plus an atan2 result, so it stays within ±π of c_view.
    return {params.c_view + std::atan2(U, ahead), std::atan2(up, std::hypot(U, ahead))};
}

Direction unit_direction(double azimuth, double elevation) {
    // Azimuth 0 points north and grows towards east, so east takes the sine.
    const double flat = std::cos(elevation);
    return {flat * std::sin(azimuth), flat * std::cos(azimuth), std::sin(elevation)};
}

std::pair<double, double> rectilinear_direction(const ViewParams& params, double x, double y) {
    return RectilinearCamera(params).direction_at(x, y);
}

} // namespace tarnik
