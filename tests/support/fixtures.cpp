#include "tests/support/fixtures.hpp"

#include "core/numbers.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tarnik::testing {

Bytes shipped_peak_list() {
    std::ifstream in(TARNIK_SOURCE_DIR "/web/tarnik.dat.gz", std::ios::binary);
    Bytes packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto text = gunzip(packed);
    if (!text) throw std::runtime_error("shipped peak list: " + text.error());
    return std::move(text.value());
}

Panorama shipped_panorama(double lat_deg, double lon_deg, double height_m) {
    Panorama pano;
    load_data_from_bytes(pano, shipped_peak_list());
    pano.view_lat = lat_deg * RAD_PER_DEG;
    pano.view_lon = lon_deg * RAD_PER_DEG;
    pano.view_height = height_m;
    update_angles(pano);
    return pano;
}

Hill hill_at(const Panorama& pano, double azimuth, double distance, double height,
             std::string name) {
    const double delta = distance / MEAN_EARTH_RADIUS;
    const double lat1 = pano.view_lat;
    const double lat2 = std::asin(std::sin(lat1) * std::cos(delta) +
                                  std::cos(lat1) * std::sin(delta) * std::cos(azimuth));
    const double lon2 =
        pano.view_lon + std::atan2(std::sin(azimuth) * std::sin(delta) * std::cos(lat1),
                                   std::cos(delta) - std::sin(lat1) * std::sin(lat2));
    Hill hill;
    hill.lat = lat2;
    hill.lon = lon2;
    hill.height = height;
    hill.name = std::move(name);
    return hill;
}

} // namespace tarnik::testing
