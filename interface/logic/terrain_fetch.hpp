#pragma once
// Terrain from a source on the network: its address template, the cells the current view needs
// and which are loaded, the offer that asks the user before anything is fetched, the answers'
// checks, and the progress and outcome of a fetch. The browser layer fetches and caches; every
// decision is made here.

#include "core/terrain.hpp"
#include "core/terrain_cells.hpp"
#include "core/terrarium.hpp"
#include "interface/logic/online_source.hpp"
#include "interface/logic/page_state.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// The open Terrain Tiles dataset's Web-Mercator PNG tiles ("terrarium"): fine near the viewpoint
// and coarse far out, some 15 MB for a 200 km view of the Alps where its 1″ cells
// ("…/skadi/{lat}/{cell}.hgt.gz") would send some 400 MB.
inline constexpr const char* DEFAULT_TERRAIN_SOURCE =
    "https://elevation-tiles-prod.s3.amazonaws.com/terrarium/{z}/{x}/{y}.png";
inline constexpr const char* TERRAIN_ATTRIBUTION =
    "Terrain: Terrain Tiles (open data on AWS): SRTM and GMTED2010 courtesy of the U.S. "
    "Geological Survey, ETOPO1 courtesy of NOAA, EU-DEM produced using Copernicus data and "
    "information funded by the European Union, and further national sources.";
// Local storage: the source's address and switch; the book of the cache.
inline constexpr const char* TERRAIN_SOURCE_KEY = "tarnik-terrain-source";
inline constexpr const char* TERRAIN_CACHE_BOOK_KEY = "tarnik-terrain-cache";
// The browser cache that holds fetched tiles, apart from any cache of the page's own files.
inline constexpr const char* TERRAIN_CACHE_NAME = "tarnik-terrain";
// The URL parameter that names a source for this visit.
inline constexpr const char* TERRAIN_PARAM = "terrain";

// How far beside the photo's edges alignment searches, so its cells count as in view.
inline constexpr double ALIGNMENT_MARGIN = 10 * 0.017453292519943295; // radians
// How far the horizon looks: the cells within it are the view's.
inline constexpr double TERRAIN_REACH = 200000; // metres

// A source's address template: one tile per cell with {lat} ("N45"), {lon} ("E007") and {cell}
// ("N45E007"), or Web-Mercator terrarium PNG tiles with {z}, {x} and {y}.
enum class TerrainLayout { cells, terrarium };
struct TerrainTemplate {
    std::string text;
    UrlOrigin origin;
    TerrainLayout layout = TerrainLayout::cells;
};

// The template, or why it cannot serve: not http(s), or without {cell}, {lat} and {lon}, or
// {z}, {x} and {y}.
Result<TerrainTemplate> read_terrain_template(std::string_view text);

// The address of one cell's tile (cells layout).
std::string tile_url(const TerrainTemplate& source, TileCell cell);

// What one cell is fetched from, for a viewpoint at (lat, lon) radians: its tile, or the
// terrarium tiles that rebuild it (finer nearer the viewpoint).
struct CellPlan {
    TileCell cell;
    std::vector<std::string> urls;
    std::vector<MercatorTile> pieces; // terrarium: the tile of each address
};
CellPlan plan_cell(const TerrainTemplate& source, TileCell cell, double lat, double lon);

// One answer of a plan, checked before any use or caching: the cell's tile, or a terrarium
// tile's heights.
struct PartRead {
    std::optional<Tile> tile;
    std::vector<float> heights;
};
Result<PartRead> read_part(const TerrainTemplate& source, const CellPlan& plan, std::size_t part,
                           std::shared_ptr<const Bytes> bytes);

// The cell's tile from all the answers of its plan, in order.
Result<Tile> tile_from_parts(const CellPlan& plan, std::vector<PartRead> parts);

// Whether an answer that did not read looks like a web page (an error or login page sent with
// success): that is what its failure is then called.
bool is_web_page(const Bytes& bytes);

// A tile fetched for `cell`, checked before any use: a .hgt, gzipped .hgt or zip answer, told
// apart by its first bytes, read as a chosen file is. A web page, an empty, truncated or damaged
// answer fails with a sentence.
Result<Tile> read_fetched_tile(TileCell cell, std::shared_ptr<const Bytes> bytes);

// Roughly how many bytes one answer of the source sends: by the file kind the template names.
std::uint64_t answer_size_estimate(const TerrainTemplate& source);

// The cells of the current view a fetch would ask for, nearest first: those no loaded tile covers
// and the source has not said it lacks, within the number of tiles kept.
std::vector<TileCell> cells_missing(const PageState& state);

// The cells of the current view that no loaded tile covers, in the order worth fetching them
// (in and near the view first, each group nearest first), leaving out those the source lacks and
// those beyond the number of tiles kept.
std::vector<TileCell> cells_to_fetch(const PageState& state, const Panorama& panorama);

// "Terrain: 12 of 35 cells for this view · missing N46E007, N46E006 …"; empty before a view.
std::string coverage_line(const PageTerrain& terrain);

// The consent button's text: "Fetch terrain for this view: 14 tiles, about 38 MB, from HOST";
// empty when nothing is missing, the source cannot serve or a fetch is running.
std::string fetch_offer(const PageState& state);

// "Fetching terrain: 7 of 14 tiles, 21 MB".
std::string fetch_progress_line(const TerrainFetch& fetch);

// "Clear terrain cache (12 MB)".
std::string clear_cache_label(std::uint64_t bytes);

// The source's address typed into the field (stored by the caller); the URL's source no longer
// applies. An address that cannot serve is kept and its fault shown.
PageState set_terrain_source(PageState state, std::string address);

// The remembered switch "Fetch terrain automatically".
PageState set_fetch_automatically(PageState state, bool on);

// Whether a new view should be fetched without asking: the switch is on, the source is the
// stored one (never one given by a link) and it serves, nothing is running and cells are missing.
bool fetch_without_asking(const PageState& state);

// A fetch of `cells` began.
PageState fetch_started(PageState state, std::size_t cells);

// One cell is done: its tile read (not yet loaded), or its failure. `bytes` came over the
// network or from the cache.
struct CellOutcome {
    TileCell cell;
    FetchProblem failure = FetchProblem::none;
    std::string detail; // the HTTP status, the reader's message, …
    std::uint64_t bytes = 0;
};
PageState cell_fetched(PageState state, const CellOutcome& outcome);

// The sentence for one failure, naming the cell and the host.
std::string failure_text(const CellOutcome& outcome, std::string_view host);

// Tiles that arrived since the last time are loaded (the skyline follows on the next refresh).
PageState add_fetched_tiles(PageState state, Panorama& panorama,
                            std::vector<std::shared_ptr<const Tile>> tiles);

// The fetch ended (all cells done, or cancelled): the status line says what came and what failed.
PageState fetch_ended(PageState state, bool cancelled);

// Run after every action: the cells of the current viewpoint, found again when it moved.
PageState refresh_view_cells(PageState state, const Panorama& panorama);

} // namespace tarnik
