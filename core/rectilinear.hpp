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

// The inverse of the rectilinear projection: the direction (azimuth within ±π of params.c_view,
// elevation; radians) that `params` maps to the image point (x, y) (pixels from the centre). The
// distortion is undone by Newton's method on the radius.
std::pair<double, double> rectilinear_direction(const ViewParams& params, double x, double y);

} // namespace tarnik
