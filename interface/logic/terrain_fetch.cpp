/*
 * Decides, from page state alone, what terrain to fetch over the network and how to check and
 * report what comes back. An address template is parsed into a TerrainTemplate with one of two
 * layouts; plan_cell turns a cell into the URLs to ask for, read_part checks each answer and
 * tile_from_parts assembles them into a Tile, either the cell's own file or a .hgt rebuilt from
 * terrarium pieces. A fetch runs fetch_started, cell_fetched for each cell and add_fetched_tiles
 * as tiles arrive, then fetch_ended, all updating the TerrainFetch counters the status lines read.
 * refresh_view_cells keeps the view's cell list that cells_missing, coverage_line and fetch_offer
 * depend on.
 */
#include "interface/logic/terrain_fetch.hpp"

#include "core/numbers.hpp"
#include "interface/logic/terrain_actions.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

// Missing cells named in the coverage line; the rest are "…".
constexpr std::size_t NAMED_MISSING = 3;
// Failures named in the status line after a fetch; the rest are counted.
constexpr std::size_t NAMED_FAILURES = 2;

bool contains(const std::vector<TileCell>& cells, TileCell cell) {
    return std::find(cells.begin(), cells.end(), cell) != cells.end();
}

bool loaded(const PageTerrain& terrain, TileCell cell) {
    return std::any_of(terrain.loaded.begin(), terrain.loaded.end(),
                       [&](const auto& tile) { return tile->cell == cell; });
}

// The search resumes after the inserted text, so a replacement that itself contains the
// placeholder is not expanded again.
void replace_all(std::string& text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool starts_with_bytes(const Bytes& bytes, std::initializer_list<std::uint8_t> magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// plural(1, "tile", "tiles") gives "1 tile"; any other count takes the second form.
std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

// Skips up to 64 leading whitespace bytes, then needs '<' followed by '!', '?' or a letter: "
// <!DOCTYPE" and "<html" match, "<3" does not.
bool is_web_page(const Bytes& bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && i < 64 && std::isspace(bytes[i]))
        ++i;
    return i + 1 < bytes.size() && bytes[i] == '<' &&
           (bytes[i + 1] == '!' || bytes[i + 1] == '?' || std::isalpha(bytes[i + 1]));
}

Result<TerrainTemplate> read_terrain_template(std::string_view text) {
    const std::string address(trim(text));
    auto origin = url_origin(address);
    // A failed origin parse is reported before any placeholder is checked.
    if (!origin) return Error{origin.error()};
    auto has = [&](const char* placeholder) {
        return address.find(placeholder) != std::string::npos;
    };
    // Terrarium is chosen whenever {z}, {x} and {y} all appear, even if {cell} appears too.
    if (has("{z}") && has("{x}") && has("{y}"))
        return TerrainTemplate{address, std::move(origin.value()), TerrainLayout::terrarium};
    if (!has("{cell}") && !(has("{lat}") && has("{lon}")))
        return Error{"the address needs {cell}, or {lat} and {lon}, or {z}, {x} and {y}"};
    return TerrainTemplate{address, std::move(origin.value()), TerrainLayout::cells};
}

std::string tile_url(const TerrainTemplate& source, TileCell cell) {
    const std::string name = tile_cell_name(cell);
    std::string url = source.text;
    replace_all(url, "{cell}", name);
    // The cell name is split after three characters: "N45E007" gives {lat} "N45" and {lon} "E007".
    replace_all(url, "{lat}", name.substr(0, 3));
    replace_all(url, "{lon}", name.substr(3));
    return url;
}

CellPlan plan_cell(const TerrainTemplate& source, TileCell cell, double lat, double lon) {
    CellPlan plan{cell, {}, {}};
    if (source.layout == TerrainLayout::cells) {
        plan.urls.push_back(tile_url(source, cell));
        return plan;
    }
    // One URL per terrarium piece, in the order of `pieces`; read_part and tile_from_parts pair
    // answers with pieces by that index.
    plan.pieces = terrarium_plan(cell, lat, lon);
    for (const MercatorTile& tile : plan.pieces) {
        std::string url = source.text;
        replace_all(url, "{z}", std::to_string(tile.z));
        replace_all(url, "{x}", std::to_string(tile.x));
        replace_all(url, "{y}", std::to_string(tile.y));
        plan.urls.push_back(std::move(url));
    }
    return plan;
}

Result<PartRead> read_part(const TerrainTemplate& source, const CellPlan& plan, std::size_t part,
                           std::shared_ptr<const Bytes> bytes) {
    // An index past the pieces also reads as a whole cell tile, so the cells layout, whose plans
    // have no pieces, always goes this way.
    if (source.layout == TerrainLayout::cells || plan.pieces.size() <= part) {
        auto tile = read_fetched_tile(plan.cell, std::move(bytes));
        if (!tile) return Error{tile.error()};
        return PartRead{std::move(tile.value()), {}};
    }
    auto heights = terrarium_heights(*bytes);
    // Heights that do not decode are called a web page when the answer looks like one, and
    // otherwise carry the decoder's message.
    if (!heights)
        return Error{is_web_page(*bytes) ? "a web page came instead of a tile" : heights.error()};
    return PartRead{std::nullopt, std::move(heights.value())};
}

Result<Tile> tile_from_parts(const CellPlan& plan, std::vector<PartRead> parts) {
    // A single part holding a whole tile is returned as it is; that covers the cells layout.
    if (parts.size() == 1 && parts.front().tile) return std::move(*parts.front().tile);
    // Otherwise every piece needs its answer, in plan order; an empty list of parts ends here too.
    if (parts.size() != plan.pieces.size() || parts.empty())
        return Error{"the source has no tiles for this cell"};
    std::vector<TerrariumPiece> pieces;
    for (std::size_t i = 0; i < parts.size(); ++i)
        pieces.push_back(TerrariumPiece{plan.pieces[i], std::move(parts[i].heights)});
    // The pieces are merged into .hgt bytes and read back under the cell's file name, so terrarium
    // terrain passes the same reader as a chosen file.
    return read_tile(tile_cell_name(plan.cell) + ".hgt",
                     std::make_shared<const Bytes>(terrarium_cell_hgt(plan.cell, pieces)));
}

Result<Tile> read_fetched_tile(TileCell cell, std::shared_ptr<const Bytes> bytes) {
    if (bytes->empty()) return Error{"the answer is empty"};
    // The gzip and zip signatures pick the suffix, and anything else is read as raw .hgt; the
    // name's suffix is what tells read_tile how to read the bytes.
    const char* kind = starts_with_bytes(*bytes, {0x1f, 0x8b})               ? ".hgt.gz"
                       : starts_with_bytes(*bytes, {0x50, 0x4b, 0x03, 0x04}) ? ".zip"
                                                                             : ".hgt";
    // Checked before the bytes are moved into read_tile.
    const bool page = is_web_page(*bytes);
    auto tile = read_tile(tile_cell_name(cell) + kind, std::move(bytes));
    // A file that reads is a tile, whatever its first bytes are.
    if (!tile && page) return Error{"a web page came instead of a tile"};
    return tile;
}

std::uint64_t answer_size_estimate(const TerrainTemplate& source) {
    // A terrarium tile of mountains: about 15 bits of every pixel do not compress.
    if (source.layout == TerrainLayout::terrarium) return 120'000;
    const std::string& t = source.text;
    auto ends = [&](std::string_view suffix) {
        // The suffix is looked for before any query or fragment, so ".../N45E007.hgt.gz?key=1"
        // counts as gzipped; with neither character, find_first_of gives npos and the whole text
        // is used.
        const std::size_t end = std::min(t.find_first_of("?#"), t.size());
        return end >= suffix.size() && t.compare(end - suffix.size(), suffix.size(), suffix) == 0;
    };
    // A gzipped 1″ tile of mountains; a 3″ .hgt as it is; a zipped 3″ tile.
    if (ends(".gz")) return 12'000'000;
    if (ends(".zip")) return 1'500'000;
    // A raw 3″ tile: 2 × 1201 × 1201 bytes.
    return 2'884'802;
}

std::vector<TileCell> cells_to_fetch(const PageState& state, const Panorama& panorama) {
    const PageTerrain& terrain = state.terrain;
    // The search half-width is the photo's maximum view angle when one is set, else the
    // projection's, and is widened by ALIGNMENT_MARGIN either way.
    const double half = panorama.max_view_angle > 0 ? panorama.max_view_angle
                                                    : panorama.projection->get_view_angle();
    const ViewSector sector{panorama.params.c_view, half + ALIGNMENT_MARGIN};
    std::vector<TileCell> cells;
    // Free slots under MAX_TERRAIN_TILES, clamped at zero: with 120 tiles loaded, at most 8 cells
    // are returned.
    std::size_t room = MAX_TERRAIN_TILES - std::min(MAX_TERRAIN_TILES, terrain.loaded.size());
    for (TileCell cell :
         cells_for_view(panorama.view_lat, panorama.view_lon, TERRAIN_REACH, sector)) {
        // Cells are taken in the order cells_for_view gives them, and the walk stops once the room
        // is filled.
        if (cells.size() >= room) break;
        if (!loaded(terrain, cell) && !contains(terrain.fetch.unavailable, cell))
            cells.push_back(cell);
    }
    return cells;
}

std::string coverage_line(const PageTerrain& terrain) {
    const std::vector<TileCell>& cells = terrain.fetch.view_cells;
    if (cells.empty()) return {};
    std::vector<std::string> missing;
    for (TileCell cell : cells)
        if (!loaded(terrain, cell)) missing.push_back(tile_cell_name(cell));
    // With 35 view cells and 23 missing: "Terrain: 12 of 35 cells for this view · missing A, B, C
    // …".
    std::string line = "Terrain: " + std::to_string(cells.size() - missing.size()) + " of " +
                       std::to_string(cells.size()) + " cells for this view";
    for (std::size_t i = 0; i < std::min(missing.size(), NAMED_MISSING); ++i)
        line += (i == 0 ? " · missing " : ", ") + missing[i];
    if (missing.size() > NAMED_MISSING) line += " …";
    return line;
}

std::vector<TileCell> cells_missing(const PageState& state) {
    const PageTerrain& terrain = state.terrain;
    const std::size_t room = MAX_TERRAIN_TILES - std::min(MAX_TERRAIN_TILES, terrain.loaded.size());
    std::vector<TileCell> cells;
    // Walks the stored view cells, with no sector, in their order; once the room is filled, later
    // cells are passed over.
    for (TileCell cell : terrain.fetch.view_cells)
        if (cells.size() < room && !loaded(terrain, cell) &&
            !contains(terrain.fetch.unavailable, cell))
            cells.push_back(cell);
    return cells;
}

std::string fetch_offer(const PageState& state) {
    const TerrainFetch& fetch = state.terrain.fetch;
    auto source = read_terrain_template(fetch.source);
    // No offer while a fetch runs or while the source's template does not parse.
    if (!source || fetch.running) return {};
    const std::vector<TileCell> missing = cells_missing(state);
    const std::size_t n = missing.size();
    if (n == 0) return {};
    // The terrarium tiles that several cells share are fetched once.
    std::vector<std::string> urls;
    // Plans use the viewpoint the view cells were found for, so the URLs match those a fetch of
    // this view would ask for.
    for (TileCell cell : missing) {
        for (std::string& url :
             plan_cell(source.value(), cell, fetch.cells_lat, fetch.cells_lon).urls)
            urls.push_back(std::move(url));
    }
    std::sort(urls.begin(), urls.end());
    urls.erase(std::unique(urls.begin(), urls.end()), urls.end());
    // The size is the number of distinct URLs times one answer's estimate, while the count shown
    // is of cells, not of URLs.
    return "Fetch terrain for this view: " + plural(n, "tile", "tiles") + ", about " +
           megabytes(urls.size() * answer_size_estimate(source.value())) + ", from " +
           source.value().origin.host;
}

std::string fetch_progress_line(const TerrainFetch& fetch) {
    return "Fetching terrain: " + std::to_string(fetch.done) + " of " +
           plural(fetch.total, "tile", "tiles") + ", " + megabytes(fetch.bytes);
}

std::string clear_cache_label(std::uint64_t bytes) {
    return "Clear terrain cache (" + megabytes(bytes) + ")";
}

PageState set_terrain_source(PageState state, std::string address) {
    TerrainFetch& fetch = state.terrain.fetch;
    fetch.field = std::string(trim(address));
    // An empty field falls back to the default source, while the field keeps exactly what was
    // typed.
    fetch.source = fetch.field.empty() ? DEFAULT_TERRAIN_SOURCE : fetch.field;
    fetch.from_url = false;
    // A new source forgets the cells the old one lacked.
    fetch.unavailable.clear();
    // A template that does not parse is still kept as the source; only the status says why, and
    // fetch_offer stays empty until it is changed.
    if (auto source = read_terrain_template(fetch.source); !source)
        state.status = "Terrain source: " + source.error();
    return state;
}

PageState set_fetch_automatically(PageState state, bool on) {
    state.terrain.fetch.automatic = on;
    return state;
}

bool fetch_without_asking(const PageState& state) {
    const TerrainFetch& fetch = state.terrain.fetch;
    // A photo is required, since refresh_view_cells finds view cells only once there is one.
    return fetch.automatic && !fetch.from_url && !fetch.running && !fetch.blocked &&
           state.has_photo() && read_terrain_template(fetch.source) &&
           !cells_missing(state).empty();
}

PageState fetch_started(PageState state, std::size_t cells) {
    TerrainFetch& fetch = state.terrain.fetch;
    // A fetch of zero cells never counts as running, so cell_fetched and fetch_ended ignore
    // whatever is reported for it.
    fetch.running = cells > 0;
    fetch.total = cells;
    fetch.done = fetch.fetched = 0;
    fetch.bytes = 0;
    fetch.failures.clear();
    return state;
}

std::string failure_text(const CellOutcome& outcome, std::string_view host) {
    const std::string cell = tile_cell_name(outcome.cell) + ": ";
    const std::string from(host);
    switch (outcome.failure) {
    // `none` gives an empty sentence.
    case FetchProblem::none:
        return {};
    case FetchProblem::offline:
        return cell + "could not reach " + from + " (offline, or the server is gone)";
    case FetchProblem::interrupted:
        return cell + "the download from " + from + " broke off";
    case FetchProblem::timeout:
        return cell + from + " did not answer in time";
    case FetchProblem::not_found:
        return cell + from + " has no tile for this cell: terrain unknown there";
    case FetchProblem::http:
        return cell + from + " answered " + outcome.detail;
    case FetchProblem::web_page:
        return cell + from + " sent a web page instead of a tile";
    case FetchProblem::damaged:
        return cell + "the download is damaged (" + outcome.detail + ")";
    case FetchProblem::too_large:
        return cell + "the answer from " + from + " is larger than a tile can be";
    case FetchProblem::blocked:
        return cell + "this page's security policy does not allow fetching from " + from;
    }
    return {};
}

PageState cell_fetched(PageState state, const CellOutcome& outcome) {
    TerrainFetch& fetch = state.terrain.fetch;
    // Outcomes that arrive when no fetch is running are dropped.
    if (!fetch.running) return state;
    ++fetch.done;
    // Bytes count for failures as well as successes.
    fetch.bytes += outcome.bytes;
    if (outcome.failure == FetchProblem::none) {
        ++fetch.fetched;
    } else {
        // Only a not-found answer marks the cell unavailable, so cells_missing and cells_to_fetch
        // leave it out until the source changes; cells that failed in other ways are asked for
        // again.
        if (outcome.failure == FetchProblem::not_found &&
            !contains(fetch.unavailable, outcome.cell))
            fetch.unavailable.push_back(outcome.cell);
        // The source is parsed again for its host; if it does not parse, the sentence names an
        // empty host.
        const UrlOrigin host =
            url_origin(fetch.source).ok() ? url_origin(fetch.source).value() : UrlOrigin{};
        fetch.failures.push_back(failure_text(outcome, host.host));
        state.console.push_back("Terrain fetch: " + fetch.failures.back());
    }
    state.status = fetch_progress_line(fetch);
    return state;
}

PageState add_fetched_tiles(PageState state, Panorama& panorama,
                            std::vector<std::shared_ptr<const Tile>> tiles) {
    if (tiles.empty()) return state;
    // load_terrain_tiles writes its own "Loaded N terrain tiles" status; the fetch's line is put
    // back over it.
    const std::string status = state.status;
    std::vector<TileRead> reads;
    for (auto& tile : tiles)
        reads.push_back(TileRead{tile_cell_name(tile->cell), Tile(*tile)});
    state = load_terrain_tiles(std::move(state), panorama, std::move(reads));
    state.status = status;
    return state;
}

PageState fetch_ended(PageState state, bool cancelled) {
    TerrainFetch& fetch = state.terrain.fetch;
    if (!fetch.running) return state;
    fetch.running = false;
    // Example: 12 of 14 fetched with three failures gives "Fetched terrain: 12 of 14 tiles, SIZE;
    // 3 failed: F1; F2; and 1 more".
    std::string line = (cancelled ? "Terrain fetch cancelled: " : "Fetched terrain: ") +
                       std::to_string(fetch.fetched) + " of " +
                       plural(fetch.total, "tile", "tiles") + ", " + megabytes(fetch.bytes);
    if (!fetch.failures.empty()) {
        line += "; " + std::to_string(fetch.failures.size()) + " failed" + ": " +
                fetch.failures.front();
        for (std::size_t i = 1; i < std::min(fetch.failures.size(), NAMED_FAILURES); ++i)
            line += "; " + fetch.failures[i];
        if (fetch.failures.size() > NAMED_FAILURES)
            line += "; and " + std::to_string(fetch.failures.size() - NAMED_FAILURES) + " more";
    }
    state.status = line;
    return state;
}

PageState refresh_view_cells(PageState state, const Panorama& panorama) {
    TerrainFetch& fetch = state.terrain.fetch;
    // Without a photo, the view cells stay as they are.
    if (!state.has_photo()) return state;
    // The cells are found again only when none are held yet or the viewpoint moved; the comparison
    // is exact.
    if (!fetch.view_cells.empty() && fetch.cells_lat == panorama.view_lat &&
        fetch.cells_lon == panorama.view_lon)
        return state;
    fetch.cells_lat = panorama.view_lat;
    fetch.cells_lon = panorama.view_lon;
    // No sector here: all cells within reach, unlike cells_to_fetch.
    fetch.view_cells = cells_for_view(panorama.view_lat, panorama.view_lon, TERRAIN_REACH);
    return state;
}

} // namespace tarnik
