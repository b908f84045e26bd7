#pragma once
// Everything the page shows besides the panorama, in one record. Actions (actions.hpp and the
// files beside it) take a state and return the next one; the browser layer stores the result
// whole and renders from it. Nothing here refers to the browser: the decoded bitmap of the photo
// lives in the browser layer, tied to `photo_id`.

#include "core/fetched_summits.hpp"
#include "core/hill.hpp"
#include "core/metadata.hpp"
#include "core/skyline.hpp"
#include "core/terrain.hpp"
#include "core/terrain_cells.hpp"
#include "core/track.hpp"
#include "interface/logic/peak_query.hpp"
#include "interface/logic/state.hpp"
#include "interface/logic/ui_params.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnik {

inline constexpr const char* NO_IMAGE_LOADED = "No image loaded";
inline constexpr const char* LOADING_HILL_DATABASE = "Loading hill database…";

// The photo as read, kept for saving: its bytes exactly as they arrived, its file name and the
// address it was fetched from (empty for a file from the user's disk).
struct PhotoFile {
    Bytes bytes;
    std::string name;
    std::string url;
};

// The canvas element's box in screen (CSS) pixels.
struct CanvasBox {
    double w = 800;
    double h = 600;
};

// A cell within the horizon's reach without a tile, as seen from the viewpoint.
struct UnknownCell {
    AzimuthRange directions;
    double distance = 0; // metres to its nearest point
    TileCell cell{};
    // Azimuths (radians, ascending) of the skyline's known points towards the cell that terrain
    // in it as high as the highest loaded post would stand above: there the skyline is not known.
    std::vector<double> could_rise_at{};
};

// The terrain's skyline as seen from one viewpoint with one set of tiles.
struct Skyline {
    double view_lat = 0; // radians, the panorama's viewpoint it was computed for
    double view_lon = 0;
    double view_height = 0;          // metres
    std::uint32_t tiles_version = 0; // PageTerrain::version it was computed from
    TerrainEye eye;                  // where it was seen from (lifted when below the ground)
    std::vector<HorizonPoint> points;
    // Cells within reach without a tile: where the skyline and the verdicts may be wrong.
    std::vector<UnknownCell> unknown;
};

// Terrain from a source on the network: the source, the cells the current view needs, and the
// fetch in progress. The browser layer does the fetching; this only says what there is to say.
struct TerrainFetch {
    std::string source;            // the address template in effect
    std::string field;             // the source field's text (empty: the default)
    bool from_url = false;         // the source came from the page URL for this visit
    bool automatic = false;        // "Fetch terrain automatically", remembered
    bool blocked = false;          // the page's security policy does not allow the source's origin
    std::uint64_t cache_bytes = 0; // held in the cache of fetched tiles
    // The viewpoint the cells were found for and the cells within the horizon's reach.
    double cells_lat = 0;
    double cells_lon = 0;
    std::vector<TileCell> view_cells;
    std::vector<TileCell> unavailable; // the source answered that it has no tile
    // The fetch in progress, or the last one.
    bool running = false;
    std::size_t total = 0;
    std::size_t done = 0;
    std::size_t fetched = 0; // tiles that arrived and were good
    std::uint64_t bytes = 0; // bytes that arrived
    std::vector<std::string> failures;
};

// Elevation tiles the user loaded in this session (never stored) and what the page does with
// them. Shared parts are never changed once made, except the cache, which only caches.
struct PageTerrain {
    // Read when their files were loaded: a 3″ .hgt tile keeps its file's bytes, the others what
    // was unpacked or thinned from theirs. By cell: south to north, west to east.
    std::vector<std::shared_ptr<const Tile>> loaded;
    std::shared_ptr<TileCache> tiles; // over `loaded`; null without tiles
    std::uint32_t version = 0;        // counts changes of `loaded`
    bool use = false;                 // "Use terrain": the panorama tests hills against the tiles
    std::shared_ptr<const Skyline> skyline; // the last one computed
    TerrainFetch fetch;
};

// The view's orientation as the controls show it: azimuth, pitch, roll (degrees) and focal
// length (millimetres, 35 mm equivalent).
struct Orientation {
    double azimuth = 0, pitch = 0, roll = 0, focal = 0;
    bool operator==(const Orientation&) const = default;
};

// Aligning the view to the terrain's skyline: what the photo opened with, the run in progress
// (the browser layer does the work in slices), what the last run came to and the skyline found
// in the photo.
struct PageAlign {
    Orientation opened;         // as the photo opened, to tell whether the user has changed it
    bool heading_known = false; // the opened heading came from EXIF or a typed value
    bool focal_known = false;
    // The photo and the tiles (PageTerrain::version) an automatic run was tried for.
    std::uint32_t tried_photo = 0;
    std::uint32_t tried_tiles = 0;
    bool running = false;
    bool automatic = false; // the run started by itself
    bool applied = false; // an alignment changed this photo's view (it may have been undone since)
    std::string line;     // the result, or why there is none
    // The controls right after the last alignment: while they still show it, it can be undone.
    std::optional<Orientation> aligned;
    std::shared_ptr<const PhotoSkyline> skyline; // found in the photo `skyline_photo`
    std::uint32_t skyline_photo = 0;
    bool show_skyline = false; // "Show photo skyline"
};

// The summits fetched for one area, kept so that they can join a list loaded later.
struct AreaSummits {
    PeakArea area;
    std::shared_ptr<const FetchedSummits> summits;
};

// Peaks fetched from OpenStreetMap through an Overpass API server, and what the page does with
// them. The summits in use are the FETCHED hills of the panorama.
struct PagePeaks {
    std::string field;                        // the source field as typed; empty: the default
    std::string source = DEFAULT_PEAK_SOURCE; // the server in effect
    bool from_link = false; // `source` came with the page URL (`peaks`), not from the field
    bool blocked = false;   // the page's security policy does not let it connect to `source`
    bool automatic = false; // "Fetch peaks automatically": standing consent for the field's server
    bool wanted = false;    // the user fetched peaks and has not forgotten them since
    std::vector<AreaSummits> joined; // the areas whose summits joined the hill list
    std::vector<PeakArea> missing;   // the current view's areas not joined yet, nearest first
    double missing_lat = 0;          // radians: the viewpoint `missing` was found for
    double missing_lon = 0;
    std::size_t in_use = 0; // FETCHED hills in the hill list
    std::string list_line;  // the hill-database line of the list alone; empty before a list loaded
    bool own_list = false;  // the list in use is one the user picked, not the shipped one
    bool fetching = false;
    std::string line;              // the fetch's progress, or what the last one came to
    std::uint64_t cache_bytes = 0; // held by the store of answers
};

// A GPX track as loaded. Never changed once made.
struct LoadedTrack {
    std::string name;               // the file's name
    std::vector<TrackPoint> points; // as read, thinned; point i is the hill track_hills[i]
    std::vector<double> heights;    // metres, sound_heights(points): drawn with while no terrain
};

enum class ImageFormat { jpeg, png };
enum class ListFormat { csv, geojson };

// The Export section: the formats chosen and what the last export came to.
struct PageExport {
    ImageFormat image_format = ImageFormat::jpeg;
    ListFormat list_format = ListFormat::csv;
    bool busy = false; // an image is being drawn and encoded
    std::string line;  // what the last export, or the link, came to
    // The largest image the browser's canvas takes, offered when the photo is larger; 0: none.
    std::uint32_t offer_w = 0;
    std::uint32_t offer_h = 0;
    std::string link; // shown to copy by hand when the clipboard refused it
};

struct PageState {
    // The photo: 0 before the first one decoded, then a new number for every photo loaded.
    std::uint32_t photo_id = 0;
    std::uint32_t image_w = 0; // pixels of the decoded (upright) photo
    std::uint32_t image_h = 0;
    std::shared_ptr<const PhotoFile> image_file; // shared: states are copied on every action
    ImageMetaData metadata;

    ViewState view;
    bool view_touched = false; // zoomed or panned by the user since the photo was loaded

    // Message lines.
    std::string status = NO_IMAGE_LOADED;
    std::string db_status = LOADING_HILL_DATABASE;
    std::string fit_info;
    std::optional<std::string> hover;

    // Counts size and projection changes, so that canvas and compass redraw.
    std::uint32_t layout_tick = 0;

    // Counts replacements of the hill list, whose indices markers and track refer to.
    std::uint32_t hills_version = 0;
    std::vector<Marker> markers;
    // The list as it was before the marker drag in progress, put back when its fit fails.
    std::optional<std::vector<Marker>> markers_before_drag;
    std::optional<FindPeak> find_peak;

    UiParams params;
    std::uint32_t projection_index = 0; // 0 rectilinear, 1 cylindrical
    bool fit_distortion = false;
    bool show_hidden = false;
    bool show_labels = true;
    bool sidebar_open = true;
    bool help_open = false; // the overlay that lists the keyboard shortcuts

    std::vector<std::size_t> track_hills;     // indices of the track's points in the hill list
    double track_width = 200;                 // metres
    std::shared_ptr<const LoadedTrack> track; // null without a track
    // The PageTerrain::version whose ground the track's points stand on in the panorama; 0:
    // they stand at their recorded heights.
    std::uint32_t track_ground = 0;
    // The "Clock offset" field: how far the camera's clock was ahead of UTC, as typed.
    std::string clock_offset;

    PageTerrain terrain;
    PagePeaks peaks;
    PageAlign align;

    Overrides overrides; // from the page URL, applied to every photo
    PageExport exporting;

    std::string profile_entry;
    std::vector<std::string> profile_names;
    bool overwrite_armed = false; // the next Save overwrites an existing profile

    // Lines for the browser console that the action produced; the browser writes and clears
    // them after each action.
    std::vector<std::string> console;

    bool has_photo() const { return photo_id != 0; }
};

} // namespace tarnik
