#pragma once
// Elevation tiles in the page: loading the user's tile files, the "Use terrain" switch, the
// skyline kept for the current viewpoint and what the canvas draws of it.

#include "core/panorama.hpp"
#include "core/result.hpp"
#include "interface/logic/page_state.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// The largest file taken as a tile: a 1″ .hgt and some room for a zip's own records.
inline constexpr std::uint64_t MAX_TILE_FILE_SIZE = std::uint64_t{2 * 3601 * 3601} + (1 << 20);

// Tiles kept at once: each holds 2.75 MiB of posts, so that many take about 350 MiB. A horizon
// to 200 km needs 35 tiles in the Alps and 60 at 70° N; a folder of a whole continent's tiles
// would exhaust the page's memory.
inline constexpr std::size_t MAX_TERRAIN_TILES = 128;
// Why a file beyond that many is not loaded.
inline std::string too_many_tiles() {
    return "at most " + std::to_string(MAX_TERRAIN_TILES) + " terrain tiles are kept at once";
}

// Whether a file of this name goes to the terrain (".hgt", ".hgt.gz" or ".zip", any letter case)
// rather than to the photo loader.
bool is_tile_file_name(std::string_view file_name);

// A file refused before its bytes are read: "too large for a tile (N bytes)"; success otherwise.
Status check_tile_file_size(std::uint64_t size);

// One file the user chose: its name and its tile, or why it could not be read.
struct TileRead {
    std::string name;
    Result<Tile> tile;
};

// Reads a chosen file's tile as soon as its bytes arrive, so that only the tile outlives them:
// 1″ and packed files are far larger than the 3″ posts kept of them. `bytes` carries why the file
// could not be read, if it could not.
TileRead read_tile_file(std::string name, Result<Bytes> bytes);

// Tile files were chosen or dropped. One that cannot be read is named with the reader's message
// in the status line ("Failed to load NAME: wrong size ..."; after three such, "and N more"), and
// the tiles already loaded stay. A file for a cell already loaded replaces the earlier one; one
// for a new cell beyond MAX_TERRAIN_TILES is not loaded. The first tiles turn "Use terrain" on.
PageState load_terrain_tiles(PageState state, Panorama& panorama, std::vector<TileRead> files);

// "Use terrain" ticked or cleared; it stays off while no tiles are loaded.
PageState set_use_terrain(PageState state, Panorama& panorama, bool on);

// Run after every action: with terrain in use, computes the skyline again when the viewpoint or
// the tiles changed since the last one (never for a change of the camera or the view), and says
// so on the console; a viewpoint below the ground is lifted and the user told.
PageState refresh_skyline(PageState state, const Panorama& panorama);

// "Terrain: 2 tiles (N46E007, N46E008)"; long lists show their first and last cells. Empty
// without tiles.
std::string terrain_line(const PageTerrain& terrain);

// The note shown while terrain is in use from a viewpoint below the ground; empty otherwise.
std::string lifted_line(const PageTerrain& terrain);

// The cells within the horizon's reach of (lat, lon) radians that no loaded tile covers.
std::vector<UnknownCell> unknown_cells(const PageTerrain& terrain, double lat, double lon);

// Whether, with terrain in use, the ray along azimuth `alph` crosses a cell without a tile nearer
// than `distance` metres: what terrain there hides is unknown.
bool terrain_unknown_before(const PageTerrain& terrain, double alph, double distance);

// The skyline in use, projected with the panorama's current camera: the points whose terrain is
// known and whose azimuth lies in the view (as for the visible hills), in runs of neighbours;
// runs over directions that cross cells without a tile are marked unsure.
std::vector<SkylineView> build_skyline_views(const Panorama& panorama, const PageTerrain& terrain);

} // namespace tarnik
