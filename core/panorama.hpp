#pragma once
// The model of what can be seen from one viewpoint. Fields are public; after writing one, call
// the recomputation the field needs:
//   view_lat, view_lon, view_height       -> update_angles
//   projection type                       -> set_projection (ends with update_angles)
//   height_dist_ratio                     -> update_close_mountains
//   params.c_view                         -> update_visible_mountains (no exclusions)
//   max_view_angle                        -> update_visible_mountains (marked hills excluded)
//   params.scale, c_pitch, c_roll, k0, k1, x0 -> update_coordinates (no exclusions)
//   terrain tiles (or their files)        -> set_terrain

#include "core/hill.hpp"
#include "core/projection.hpp"
#include "core/terrain.hpp"

#include <cstddef>
#include <span>
#include <vector>

namespace tarnik {

inline constexpr double MEAN_EARTH_RADIUS = 6371000.785; // metres

// Terrain as the panorama uses it. Each hill is tested once per viewpoint, when it first becomes
// close; the verdicts are forgotten when the viewpoint, the hills or the tiles change, never for a
// change of heading, camera or visibility ratio.
struct PanoramaTerrain {
    enum Verdict : std::uint8_t { UNTESTED, CLEAR, COVERED };

    TileCache* tiles = nullptr;         // not owned; null: summits hide only one another
    TerrainEye eye;                     // where the tests look from, for the current viewpoint
    std::vector<std::uint8_t> verdicts; // per hill index
};

struct Panorama {
    double view_lat = 0;             // radians
    double view_lon = 0;             // radians
    double view_height = 0;          // metres
    double height_dist_ratio = 0.07; // a hill is close when height / distance exceeds this
    double hide_threshold = 1.2;     // slope above which a nearer summit hides a farther one
    double max_view_angle = 0;       // radians; extra bound on the azimuth offset, <= 0: none
    ViewParams params;
    const Projection* projection = &projection_for(ProjectionType::Rectilinear);
    std::vector<Hill> hills;          // peak-list records followed by track points
    std::vector<std::size_t> sorted;  // all hills by alph, largest first
    std::vector<std::size_t> close;   // close hills, in sorted order
    std::vector<std::size_t> visible; // close hills in the field of view, in sorted order
    ProjectionType projection_type = ProjectionType::Rectilinear;
    PanoramaTerrain terrain;
};

// Earth radius (metres) at geodetic latitude `lat` (radians), WGS84 ellipsoid.
double radius_at_latitude(double lat);

// Elevation angle in radians of a point `height` metres above sea level at latitude `lat` and
// central angle `dist` (radians) from a viewpoint at latitude `view_lat` and `view_height` metres:
// the Earth's radius at both latitudes, its curvature and atmospheric refraction.
double elevation_angle(double view_lat, double view_height, double lat, double height, double dist);

// Distance in metres along the ground (the mean Earth sphere) between two points given by latitude
// and longitude in radians; haversine, so exact for short arcs too.
double ground_distance(double lat_a, double lon_a, double lat_b, double lon_b);

// Straight-line distance in metres from the viewpoint to `hill` (whose dist must be current).
double line_of_sight_distance(const Panorama& panorama, const Hill& hill);

// Azimuth and distance of every hill, the sorted list, then update_close_mountains.
void update_angles(Panorama& panorama);

// Close list, elevations, HIDDEN and TERRAIN_HIDDEN flags, then update_visible_mountains without
// exclusions.
void update_close_mountains(Panorama& panorama);

// Visible list and VISIBLE flags, then image positions of the visible hills except `excluded`.
void update_visible_mountains(Panorama& panorama, std::span<const std::size_t> excluded = {});

// Image positions of the visible hills whose index is not in `excluded`.
void update_coordinates(Panorama& panorama, std::span<const std::size_t> excluded = {});

// Chooses height_dist_ratio so that a useful number of hills (at least 12) is visible.
void auto_visibility(Panorama& panorama);

// Installs the projection of `type` and recomputes everything.
void set_projection(Panorama& panorama, ProjectionType type);

// Appends copies of `new_hills`, flags duplicates over all hills, then update_angles.
void add_hills(Panorama& panorama, std::span<const Hill> new_hills);

// Drops every TRACK_POINT hill and empties the derived lists without recomputing; follow with
// add_hills or update_angles.
void remove_hills(Panorama& panorama);

// Replaces the hill list by the records of a peak list (plain text bytes) and recomputes; gives
// the number of lines skipped as neither records, blank lines nor "#" comments. Bytes that are no
// peak list fail with "not a peak list (WHY)" (why_not_a_peak_list) and leave the list alone; no
// bytes at all load an empty list.
Result<std::size_t> load_data_from_bytes(Panorama& panorama, ByteView bytes);

// Installs terrain tiles (null: none), forgets the terrain verdicts and recomputes the close
// hills. Call it again after the tiles' files change. A viewpoint below the known ground is
// lifted for the terrain tests; terrain.eye tells.
void set_terrain(Panorama& panorama, TileCache* tiles);

// Forgets the terrain verdicts and places the terrain eye at the viewpoint (update_angles does).
void reset_terrain(Panorama& panorama);

// The TERRAIN_HIDDEN flags of the close hills (the terrain step of update_close_mountains).
void mark_terrain_hidden(Panorama& panorama);

// The HIDDEN flags of the close hills (the hiding step of update_close_mountains; elevations
// must be current). Returns the number of hill pairs it compared.
std::size_t mark_hidden(Panorama& panorama);

} // namespace tarnik
