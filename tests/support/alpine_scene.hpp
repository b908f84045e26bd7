#pragma once
// A real view for fit tests and benchmarks: the shipped peak list seen from an Alpine viewpoint.

#include "core/panorama.hpp"

#include <cstddef>
#include <vector>

namespace tarnik::testing {

// The shipped peak list seen from Gornergrat above Zermatt (45.9833 N, 7.7846 E, 3089 m) with
// `view` and the projection of `type` installed and everything recomputed.
Panorama gornergrat_panorama(ProjectionType type, const ViewParams& view);

// Up to `count` visible summits that are neither hidden nor duplicates and whose image position
// lies inside a width × height photo (pixels), picked evenly across the photo from left to right.
std::vector<std::size_t> spread_summits(const Panorama& panorama, double width, double height,
                                        std::size_t count);

} // namespace tarnik::testing
