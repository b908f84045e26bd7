#pragma once
// The peaks a photo shows as a table to take away: CSV (RFC 4180, UTF-8, a header row) and
// GeoJSON (RFC 7946). The page's downloads and `tarnik-cli view --csv` both write it from here.

#include "core/panorama.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnik {

// One listed peak.
struct PeakRow {
    std::string name;     // UTF-8 (invalid sequences are written as U+FFFD)
    double lat = 0;       // radians
    double lon = 0;       // radians, east positive
    double height = 0;    // metres above sea level
    double distance = 0;  // metres, straight line from the viewpoint
    double azimuth = 0;   // radians, clockwise from north
    double elevation = 0; // radians
    // Pixels of the upright full-size photo from its top-left corner (not from its centre, as
    // image positions are elsewhere), as an image editor shows them.
    double x = 0;
    double y = 0;
    bool hidden = false;         // a nearer summit covers it
    bool terrain_hidden = false; // nearer terrain covers it
    bool marked = false;         // a marker is tied to it
};

struct PeakTable {
    double view_lat = 0;    // radians
    double view_lon = 0;    // radians
    double view_height = 0; // metres
    std::vector<PeakRow> rows;
};

// Indices of the hills the photo shows, left to right (ties keep the panorama's order): the
// visible ones without DUPLICATE and TRACK_POINT records, and the hidden ones (HIDDEN or
// TERRAIN_HIDDEN) only with `show_hidden`. The canvas's dots are the same hills.
std::vector<std::size_t> listed_peaks(const Panorama& panorama, bool show_hidden);

// The table of the listed_peaks whose image position lies within a `width` × `height` photo
// (upright pixels, edges included); `marked` holds the indices of the hills that markers are
// tied to.
PeakTable peak_table(const Panorama& panorama, std::uint32_t width, std::uint32_t height,
                     bool show_hidden, std::span<const std::size_t> marked);

// The CSV text: the header
//   name,height m,distance km,azimuth °,elevation °,x px,y px,hidden by a peak,hidden by
//   terrain,marked
// then a record per row; CRLF line ends, no byte-order mark; a name holding a comma, quote, CR or
// LF is quoted with its quotes doubled. Heights as listed, distance to 10 m, angles to 0.0001°,
// positions to 0.1 pixel; "yes" or "no" for the flags; an empty field for a number that is not
// finite.
std::string peak_table_csv(const PeakTable& table);

// A GeoJSON FeatureCollection: first the viewpoint (properties "kind": "viewpoint" and
// "height_m"), then a Point [longitude, latitude, height] per row with "kind": "peak" and the CSV's
// columns as "name", "height_m", "distance_km", "azimuth_deg", "elevation_deg", "x_px", "y_px",
// "hidden_by_peak", "hidden_by_terrain", "marked". Coordinates to 1e-6 degrees; a number that is
// not finite is null (a position that is not, a null geometry).
std::string peak_table_geojson(const PeakTable& table);

} // namespace tarnik
