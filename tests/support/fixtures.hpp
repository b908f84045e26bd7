#pragma once
// Builders of test data shared by tests and benchmarks.

#include "core/panorama.hpp"

#include <string>

namespace tarnik::testing {

// The shipped peak list, unpacked.
Bytes shipped_peak_list();

// A panorama holding the shipped peak list, seen from (lat, lon in degrees, height in metres).
Panorama shipped_panorama(double lat_deg, double lon_deg, double height_m);

// A hill `distance` metres (along the mean-radius sphere) from the panorama's viewpoint in the
// direction `azimuth` (radians), `height` metres high.
Hill hill_at(const Panorama& pano, double azimuth, double distance, double height,
             std::string name = {});

} // namespace tarnik::testing
