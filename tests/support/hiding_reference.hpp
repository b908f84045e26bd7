#pragma once
// The hiding rule as the plain double loop over every pair of close hills: the reference that
// the windowed rule in the panorama must match flag for flag.

#include "core/panorama.hpp"

namespace tarnik::testing {

// Sets HIDDEN on the close hills exactly as comparing every pair does; returns the pair count.
std::size_t mark_hidden_reference(Panorama& pano);

} // namespace tarnik::testing
