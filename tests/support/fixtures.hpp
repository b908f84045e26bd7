#pragma once
// Builders of test data shared by tests and benchmarks.

#include "core/panorama.hpp"

#include <string>
#include <string_view>

namespace tarnik::testing {

// The shipped peak list, unpacked.
Bytes shipped_peak_list();

// Raw deflate data for `input`: a final block when `last`, else blocks that end on a byte
// boundary with an empty dictionary, which may be repeated and followed by any other such data.
Bytes deflate_piece(std::string_view input, bool last);

// `text` repeated `count` times, as one gzip member. Compressed piece by piece, so that a stream
// that unpacks to gigabytes never exists unpacked.
Bytes gzip_repeated(std::string_view text, std::size_t count = 1);

// A panorama holding the shipped peak list, seen from (lat, lon in degrees, height in metres).
Panorama shipped_panorama(double lat_deg, double lon_deg, double height_m);

// A hill `distance` metres (along the mean-radius sphere) from the panorama's viewpoint in the
// direction `azimuth` (radians), `height` metres high.
Hill hill_at(const Panorama& pano, double azimuth, double distance, double height,
             std::string name = {});

// A phone's photo taken on the Gornergrat above Zermatt looking west: EXIF make and model, a
// 28 mm equivalent focal length, GPS position, altitude and direction, and no view comment.
Bytes phone_jpeg();

} // namespace tarnik::testing
