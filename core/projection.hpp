#pragma once
// Camera parameters and the projections that map a direction seen from the viewpoint to a
// position in the photo. Image positions are pixels from the photo's centre, x right, y down.

#include <utility>

namespace tarnik {

// The seven camera parameters, in their stored order.
struct ViewParams {
    double c_view = 0;   // radians, azimuth of the image centre (0 = north, clockwise)
    double scale = 3500; // pixels per normalised unit: focal length in pixels, or pixels per radian
    double c_pitch = 0;  // radians, elevation of the optical axis, positive looks up
    double c_roll = 0;   // radians, rotation about the optical axis
    double k0 = 0;       // radial distortion, term linear in the radius
    double k1 = 0;       // radial distortion, term quadratic in the radius
    double x0 = 0;       // normalised units, horizontal shift of the distortion centre
};

// Argument of the per-point functions: the view parameters (in this order) and one point.
// `alph` must lie within ±π of `c_view`.
struct MacParams {
    double c_view = 0;
    double c_pitch = 0;
    double c_roll = 0;
    double scale = 0;
    double k0 = 0;
    double k1 = 0;
    double x0 = 0;
    double alph = 0; // radians, azimuth of the point
    double elev = 0; // radians, elevation of the point
};

enum class ProjectionType { Rectilinear = 0, Cylindrical = 1 };

// "Rectilinear" or "Cylindrical", the names used in diagnostic output.
const char* projection_type_name(ProjectionType type);

// A projection and its analytic partial derivatives. Implementations hold no data.
class Projection {
  public:
    virtual ~Projection() = default;
    // Widest azimuth offset from c_view that can be shown, radians.
    virtual double get_view_angle() const = 0;
    virtual double mac_x(const MacParams& p) const = 0;
    virtual double mac_y(const MacParams& p) const = 0;
    virtual double mac_x_dc_view(const MacParams& p) const = 0;
    virtual double mac_x_dc_pitch(const MacParams& p) const = 0;
    virtual double mac_x_dc_roll(const MacParams& p) const = 0;
    virtual double mac_x_dscale(const MacParams& p) const = 0;
    virtual double mac_x_dk0(const MacParams& p) const = 0;
    virtual double mac_x_dk1(const MacParams& p) const = 0;
    virtual double mac_x_dx0(const MacParams& p) const = 0;
    virtual double mac_y_dc_view(const MacParams& p) const = 0;
    virtual double mac_y_dc_pitch(const MacParams& p) const = 0;
    virtual double mac_y_dc_roll(const MacParams& p) const = 0;
    virtual double mac_y_dscale(const MacParams& p) const = 0;
    virtual double mac_y_dk0(const MacParams& p) const = 0;
    virtual double mac_y_dk1(const MacParams& p) const = 0;
    virtual double mac_y_dx0(const MacParams& p) const = 0;
    // Image (x, y) of the direction (azimuth, elevation), radians.
    virtual std::pair<double, double> get_coordinates(double azimuth, double elevation,
                                                      const ViewParams& params) const = 0;
};

// The 35 mm equivalent focal length and `scale` are one quantity in two units: a lens of focal
// length F millimetres shows a photo side of `side_px` pixels as `film_side` millimetres of film,
// so scale = F · side_px / film_side. The film side is FILM_SIDE (36 mm, the long side of 35 mm
// film) everywhere but in the view comment, which writes COMMENT_FILM_SIDE so that a saved view
// comes back unchanged. The side is the photo's width for the focal control, the command line and
// the fit's read-out, and its longer side for the metadata and the `focal` URL parameter.
inline constexpr double FILM_SIDE = 36;         // millimetres
inline constexpr double COMMENT_FILM_SIDE = 35; // millimetres

inline double scale_from_focal(double focal_mm, double side_px, double film_side = FILM_SIDE) {
    return focal_mm * side_px / film_side;
}

inline double focal_from_scale(double scale, double side_px, double film_side = FILM_SIDE) {
    return scale * film_side / side_px;
}

// The stateless projection object for a type.
const Projection& projection_for(ProjectionType type);

// A difference of angles brought into (−π, π]; not a number when it is not finite.
double normalise_angle(double delta);

// The per-point argument for a point at (azimuth, elevation), its azimuth brought to within ±π of
// params.c_view.
MacParams mac_params(const ViewParams& params, double azimuth, double elevation);

// Inverse of the projection along the horizon: the azimuth (radians) whose point at elevation 0
// maps to image x `img_x` (pixels from the centre), searched near `center` (radians), which
// stands in for c_view.
double alph_at_img_x(bool cylindrical, const Projection& projection, const ViewParams& params,
                     double img_x, double center);

} // namespace tarnik
