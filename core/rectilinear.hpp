#pragma once
// Pinhole camera with pitch, roll and radial distortion about a horizontally shifted centre.

#include "core/projection.hpp"

namespace tarnik {

class ProjectionRectilinear final : public Projection {
  public:
    double get_view_angle() const override;
    double mac_x(const MacParams& p) const override;
    double mac_y(const MacParams& p) const override;
    double mac_x_dc_view(const MacParams& p) const override;
    double mac_x_dc_pitch(const MacParams& p) const override;
    double mac_x_dc_roll(const MacParams& p) const override;
    double mac_x_dscale(const MacParams& p) const override;
    double mac_x_dk0(const MacParams& p) const override;
    double mac_x_dk1(const MacParams& p) const override;
    double mac_x_dx0(const MacParams& p) const override;
    double mac_y_dc_view(const MacParams& p) const override;
    double mac_y_dc_pitch(const MacParams& p) const override;
    double mac_y_dc_roll(const MacParams& p) const override;
    double mac_y_dscale(const MacParams& p) const override;
    double mac_y_dk0(const MacParams& p) const override;
    double mac_y_dk1(const MacParams& p) const override;
    double mac_y_dx0(const MacParams& p) const override;
    std::pair<double, double> get_coordinates(double azimuth, double elevation,
                                              const ViewParams& params) const override;
};

// A rectilinear view with its trigonometry done once, for many points: the image position of a
// direction given as a unit vector (east, north, up), as ProjectionRectilinear::get_coordinates
// computes it, and the inverse.
struct RectilinearCamera {
    explicit RectilinearCamera(const ViewParams& params);

    // Image (x, y) of the direction (east, north, up); as get_coordinates, a direction behind the
    // camera (D ≤ 0) still gives numbers.
    std::pair<double, double> image_of(double east, double north, double up) const;
    // The direction (azimuth within ±π of c_view, elevation; radians) that the view maps to the
    // image point (x, y). The distortion is undone by Newton's method on the radius.
    std::pair<double, double> direction_at(double x, double y) const;

    ViewParams params;
    double sin_view, cos_view, sin_pitch, cos_pitch, sin_roll, cos_roll;
};

// The unit vector (east, north, up) of the direction (azimuth, elevation), radians.
struct Direction {
    double east, north, up;
};
Direction unit_direction(double azimuth, double elevation);

// RectilinearCamera(params).direction_at(x, y).
std::pair<double, double> rectilinear_direction(const ViewParams& params, double x, double y);

} // namespace tarnik
