#pragma once
// What the page asks an Overpass API server for: the areas around a viewpoint, cut on a fixed
// grid so that nearby viewpoints share them, and the query for the named summits of one area.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// The main public instance of the Overpass API.
inline constexpr const char* DEFAULT_PEAK_SOURCE = "https://overpass-api.de/api/interpreter";

// How far from the viewpoint summits are asked for: the reach of the terrain's horizon.
inline constexpr double PEAK_RANGE = 200000; // metres along the ground

// The grid: bands of two degrees of latitude, cut into areas two degrees wide near the equator
// and wider towards the poles (so that an area stays roughly square), each band's width a
// divisor of 360°. A 200 km range takes six to nine areas in the Alps.
inline constexpr int PEAK_AREA_DEGREES = 2;

// The limits written into each query, as the Overpass API documents them: the most seconds the
// server may run it ([timeout:]) and the most bytes of memory it may use ([maxsize:]).
inline constexpr int QUERY_TIMEOUT_SECONDS = 60;
inline constexpr std::uint64_t QUERY_MAX_BYTES = std::uint64_t{64} << 20;

// One area of the grid, in whole degrees.
struct PeakArea {
    int south = 0; // latitude of the south edge, −90 … 88
    int west = 0;  // longitude of the west edge, −180 … 179
    int height = PEAK_AREA_DEGREES;
    int width = PEAK_AREA_DEGREES;

    friend bool operator==(const PeakArea&, const PeakArea&) = default;
};

// "N46E006+2x2": the area's south-west corner and size, as stored and logged.
std::string peak_area_name(PeakArea area);

// "44–48° N, 4–12° E": the region covered by `areas` as told to the user.
std::string peak_areas_region(const std::vector<PeakArea>& areas);

// Distance in metres along the ground (mean Earth radius) from (lat, lon) radians to the nearest
// point of `area`; 0 inside it.
double distance_to_area(double lat, double lon, PeakArea area);

// The areas with a point within `range` metres of the viewpoint (lat, lon radians), nearest
// first. Longitudes wrap at ±180°.
std::vector<PeakArea> peak_areas_for_view(double lat, double lon, double range = PEAK_RANGE);

// The Overpass QL query for the nodes tagged natural=peak or natural=volcano that carry a name,
// in `area`, answered as JSON with their tags.
std::string overpass_query(PeakArea area);

// The address asking `source` (an Overpass API interpreter) for the summits of `area`: the query
// in the `data` parameter of a GET request, which keeps the request simple for the browser
// (no preflight) and makes the address the key of the stored answer.
std::string overpass_url(std::string_view source, PeakArea area);

} // namespace tarnik
