/*
 * Turns tile files into the page's terrain state and derives from it what the page shows.
 * load_terrain_tiles merges read tiles into `terrain.loaded`, builds a new TileCache over them,
 * raises `terrain.version` and hands the cache to the panorama; set_use_terrain switches that
 * hand-over on or off. refresh_skyline, run after actions, recomputes the horizon only when the
 * version or the viewpoint differs from the kept Skyline, then records the cells without tiles and
 * where they could raise the skyline. build_skyline_views projects that Skyline for the canvas,
 * and the line builders render status and console text from the same PageTerrain.
 */
#include "interface/logic/terrain_actions.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <tuple>

namespace tarnik {

namespace {

// Cells listed in full up to this many; longer lists show their first few and their last.
constexpr std::size_t LISTED_CELLS = 6;
// Files that failed to load named in the status line; the others are counted.
constexpr std::size_t LISTED_PROBLEMS = 3;

// Only the text's letters are folded to lower case, so the suffix must be written in lower case:
// "A.HGT" matches ".hgt", but a suffix ".HGT" would match nothing.
bool ends_with_folded(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char s, char t) {
        return s == (t >= 'A' && t <= 'Z' ? static_cast<char>(t - 'A' + 'a') : t);
    });
}

// Orders tiles by latitude, then longitude; load_terrain_tiles sorts with it, which fixes the
// order in which terrain_line names the cells.
bool cell_before(const std::shared_ptr<const Tile>& a, const std::shared_ptr<const Tile>& b) {
    return std::tie(a->cell.lat, a->cell.lon) < std::tie(b->cell.lat, b->cell.lon);
}

// The loaded tiles for the cache. Their posts stay held by `loaded`, so the cache counts only
// their block maxima and keeps them all.
TileSource loaded_tile_source(std::vector<std::shared_ptr<const Tile>> loaded) {
    // The lambda owns its own copy of the pointer list, so the tiles stay alive as long as the
    // cache's source does, even after `terrain.loaded` is replaced. Each lookup scans the list; an
    // empty optional means no tile for that cell, not an error.
    return [loaded = std::move(loaded)](TileCell cell) -> Result<std::optional<Tile>> {
        for (const auto& tile : loaded)
            if (tile->cell == cell) return std::optional<Tile>{*tile};
        return std::optional<Tile>{};
    };
}

// Equal, or both not numbers: a viewpoint that is not a number is still the same viewpoint.
bool same(double a, double b) {
    // Plain == is false for two NaNs, so without the second test a viewpoint that is not a number
    // would never match the kept skyline.
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Fills each unknown cell's `could_rise_at`, once per skyline: the view's check of the cells
// then looks only at the directions found here while the camera turns.
void find_where_skyline_could_rise(Skyline& skyline, const PageTerrain& terrain) {
    // The highest block maximum over all loaded tiles stands for the tallest ground an unknown
    // cell could hold.
    double highest = -std::numeric_limits<double>::infinity();
    for (const auto& tile : terrain.loaded)
        for (std::int16_t h : tile->block_max)
            highest = std::max(highest, double(h));
    for (UnknownCell& cell : skyline.unknown) {
        // The angle at which ground that high would appear at the cell's distance, turned into an
        // angle at the earth's centre by dividing by the mean radius.
        const double angle = elevation_angle(skyline.eye.lat, skyline.eye.height, skyline.eye.lat,
                                             highest, cell.distance / MEAN_EARTH_RADIUS);
        // A direction is kept when it lies in the cell's azimuths, the skyline there is known and
        // that ground would not appear at or below it; written as `!(angle <= elev)`, the test
        // also keeps a direction when `angle` is NaN.
        for (const HorizonPoint& point : skyline.points)
            if (in_range(cell.directions, point.alph) && !std::isnan(point.elev) &&
                !(angle <= point.elev))
                cell.could_rise_at.push_back(point.alph);
        // Kept in ascending azimuth order.
        std::sort(cell.could_rise_at.begin(), cell.could_rise_at.end());
    }
}

} // namespace

// Walks the cells within the default horizon reach and keeps those that no loaded tile matches and
// for which cell_azimuths yields a direction range. Each kept cell carries that range and its
// distance from (lat, lon).
std::vector<UnknownCell> unknown_cells(const PageTerrain& terrain, double lat, double lon) {
    std::vector<UnknownCell> unknown;
    for (TileCell cell : cells_for_view(lat, lon, HorizonSpan{}.max_distance)) {
        const bool held = std::any_of(terrain.loaded.begin(), terrain.loaded.end(),
                                      [&](const auto& tile) { return tile->cell == cell; });
        if (held) continue;
        if (auto directions = cell_azimuths(lat, lon, HorizonSpan{}.max_distance, cell))
            unknown.push_back(UnknownCell{*directions, distance_to_cell(lat, lon, cell), cell});
    }
    return unknown;
}

bool terrain_unknown_before(const PageTerrain& terrain, double alph, double distance) {
    // With terrain off or no skyline kept yet, every ray counts as known.
    if (!terrain.use || !terrain.skyline) return false;
    return std::any_of(terrain.skyline->unknown.begin(), terrain.skyline->unknown.end(),
                       [&](const UnknownCell& cell) {
                           // Strict: a cell at exactly `distance` does not count.
                           return cell.distance < distance && in_range(cell.directions, alph);
                       });
}

bool is_tile_file_name(std::string_view file_name) {
    return ends_with_folded(file_name, ".hgt") || ends_with_folded(file_name, ".hgt.gz") ||
           ends_with_folded(file_name, ".zip");
}

// Only a size above the limit fails; a size equal to MAX_TILE_FILE_SIZE is accepted.
Status check_tile_file_size(std::uint64_t size) {
    if (size > MAX_TILE_FILE_SIZE)
        return Error{"too large for a tile (" + std::to_string(size) + " bytes)"};
    return success();
}

TileRead read_tile_file(std::string name, Result<Bytes> bytes) {
    // A failed read keeps only the error's text, under the file's name.
    if (!bytes) return TileRead{std::move(name), Error{bytes.error()}};
    Result<Tile> tile = read_tile(name, std::make_shared<const Bytes>(std::move(bytes.value())));
    return TileRead{std::move(name), std::move(tile)};
}

// Works on a copy of the loaded list and commits it only when a tile was added, so a batch of
// nothing but failures leaves the tiles, the cache and the version untouched while still setting
// the status.
PageState load_terrain_tiles(PageState state, Panorama& panorama, std::vector<TileRead> files) {
    PageTerrain& terrain = state.terrain;
    std::vector<std::shared_ptr<const Tile>> loaded = terrain.loaded;
    std::vector<std::string> problems;
    std::size_t added = 0;
    for (TileRead& file : files) {
        if (!file.tile) {
            problems.push_back("Failed to load " + file.name + ": " + file.tile.error());
            continue;
        }
        const TileCell cell = file.tile.value().cell;
        // Erasing first lets a file for a held cell replace it without counting against the limit;
        // two files for one cell in the same batch also replace each other, so the later one wins.
        const std::size_t replaced =
            std::erase_if(loaded, [&](const auto& earlier) { return earlier->cell == cell; });
        // Example: with 128 tiles loaded, a file for a new cell is refused, while one for a loaded
        // cell is still taken.
        if (replaced == 0 && loaded.size() >= MAX_TERRAIN_TILES) {
            problems.push_back("Failed to load " + file.name + ": " + too_many_tiles());
            continue;
        }
        loaded.push_back(std::make_shared<const Tile>(std::move(file.tile.value())));
        ++added;
    }
    if (!problems.empty()) {
        state.status = problems.front();
        // With 5 problems: the first three are joined by "; ", then "; and 2 more" follows.
        for (std::size_t i = 1; i < std::min(problems.size(), LISTED_PROBLEMS); ++i)
            state.status += "; " + problems[i];
        if (problems.size() > LISTED_PROBLEMS)
            state.status += "; and " + std::to_string(problems.size() - LISTED_PROBLEMS) + " more";
    } else {
        state.status =
            "Loaded " + std::to_string(added) + (added == 1 ? " terrain tile" : " terrain tiles");
    }
    // Nothing added means nothing to rebuild; the status set above still reports the failures.
    if (added == 0) return state;

    std::sort(loaded.begin(), loaded.end(), cell_before);
    // A new cache is built over the new list; set_terrain below points the panorama at it, or at
    // nothing while terrain is off.
    auto tiles = std::make_shared<TileCache>();
    tiles->source = loaded_tile_source(loaded);
    // Only the first load switches terrain on; later loads keep the user's choice.
    if (terrain.loaded.empty()) terrain.use = true;
    terrain.loaded = std::move(loaded);
    terrain.tiles = std::move(tiles);
    // The new version makes refresh_skyline recompute even if the viewpoint stays where it was.
    ++terrain.version;
    set_terrain(panorama, terrain.use ? terrain.tiles.get() : nullptr);
    return state;
}

PageState set_use_terrain(PageState state, Panorama& panorama, bool on) {
    PageTerrain& terrain = state.terrain;
    // `terrain.tiles` counts as true only once a cache exists, so ticking the box before any load
    // leaves it off.
    terrain.use = on && terrain.tiles;
    set_terrain(panorama, terrain.use ? terrain.tiles.get() : nullptr);
    return state;
}

PageState refresh_skyline(PageState state, const Panorama& panorama) {
    PageTerrain& terrain = state.terrain;
    // The kept skyline is left as it is while terrain is off; lifted_line and build_skyline_views
    // ignore it then.
    if (!terrain.use || !terrain.tiles) return state;
    const Skyline* last = terrain.skyline.get();
    // Recomputes only when the tiles' version or one of the three viewpoint values changed; the
    // camera's direction and projection are not compared.
    if (last && last->tiles_version == terrain.version && same(last->view_lat, panorama.view_lat) &&
        same(last->view_lon, panorama.view_lon) && same(last->view_height, panorama.view_height))
        return state;

    const auto start = std::chrono::steady_clock::now();
    const HorizonSpan span;
    // Records the viewpoint and version this skyline is computed for, which the check above
    // compares next time; the points and unknown cells are filled in after.
    auto skyline = std::make_shared<Skyline>(Skyline{panorama.view_lat,
                                                     panorama.view_lon,
                                                     panorama.view_height,
                                                     terrain.version,
                                                     panorama.terrain.eye,
                                                     {},
                                                     {}});
    // Horizon points first, then the unknown cells, because find_where_skyline_could_rise reads
    // both.
    skyline->points = compute_horizon(*terrain.tiles, skyline->eye, span);
    skyline->unknown = unknown_cells(terrain, panorama.view_lat, panorama.view_lon);
    find_where_skyline_could_rise(*skyline, terrain);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    state.console.push_back("Horizon: " + std::to_string(skyline->points.size()) + " azimuths to " +
                            fixed(span.max_distance / 1000, 0) + " km in " +
                            fixed(took.count(), 1) + " ms");
    terrain.skyline = std::move(skyline);
    // lifted_line reads the skyline just stored, so this must come after the assignment.
    if (std::string lifted = lifted_line(terrain); !lifted.empty()) state.console.push_back(lifted);
    return state;
}

std::string terrain_line(const PageTerrain& terrain) {
    const std::size_t n = terrain.loaded.size();
    if (n == 0) return {};
    std::string cells;
    for (std::size_t i = 0; i < n; ++i) {
        // With LISTED_CELLS 6 and 10 tiles: indices 0–3 are shown, index 4 adds ", …", indices 5–8
        // are skipped and index 9 is shown, giving "A, B, C, D, …, J".
        const bool shown = n <= LISTED_CELLS || i + 2 < LISTED_CELLS || i + 1 == n;
        if (!shown) {
            if (i + 2 == LISTED_CELLS) cells += ", …";
            continue;
        }
        if (i > 0) cells += ", ";
        cells += tile_cell_name(terrain.loaded[i]->cell);
    }
    return "Terrain: " + std::to_string(n) + (n == 1 ? " tile (" : " tiles (") + cells + ")";
}

std::string lifted_line(const PageTerrain& terrain) {
    if (!terrain.use || !terrain.skyline || !terrain.skyline->eye.lifted) return {};
    const Skyline& skyline = *terrain.skyline;
    return "The viewpoint (" + fixed(skyline.view_height, 0) + " m) is below the ground (" +
           fixed(skyline.eye.ground, 0) + " m): terrain is seen from " +
           fixed(skyline.eye.height, 0) + " m";
}

std::vector<SkylineView> build_skyline_views(const Panorama& panorama, const PageTerrain& terrain) {
    std::vector<SkylineView> views;
    if (!terrain.use || !terrain.skyline) return views;
    const std::vector<HorizonPoint>& points = terrain.skyline->points;
    // The view angle is used as a half-width around `c_view`: the range starts at c_view − angle
    // and spans twice the angle.
    const double view_angle = panorama.projection->get_view_angle();
    const double c_view = panorama.params.c_view;
    // Only cells towards the view can lie across a drawn point's ray, so only they are asked
    // about each point; the slack keeps rounding from leaving out a cell at the view's edge.
    constexpr double SLACK = 1e-9;
    const AzimuthRange view{c_view - view_angle - SLACK, 2 * (view_angle + SLACK)};
    std::vector<AzimuthRange> unknown_in_view;
    // Cells at an infinite distance are left out.
    for (const UnknownCell& cell : terrain.skyline->unknown)
        if (cell.distance < INFINITY && ranges_meet(cell.directions, view))
            unknown_in_view.push_back(cell.directions);
    auto shown = [&](const HorizonPoint& point) {
        if (std::isnan(point.elev) || !std::isfinite(c_view)) return false;
        // The azimuth difference is normalised before its absolute value is taken, so a view
        // centred near north still takes points from both sides of it.
        const double w = std::abs(normalise_angle(point.alph - c_view));
        return w < view_angle && (panorama.max_view_angle <= 0 || w < panorama.max_view_angle);
    };
    // The horizon closes on itself: start after a point that is not drawn, so that a run
    // through north is not cut in two.
    const std::size_t n = points.size();
    // If every point is shown, `first` stays 0 and the walk below starts at the first point.
    std::size_t first = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (!shown(points[i])) {
            first = i + 1;
            break;
        }
    }
    bool start = true;
    for (std::size_t k = 0; k < n; ++k) {
        // Example: with 360 points and point 10 the first one not drawn, the walk visits 11…359,
        // then 0…10, so a run from 350° to 5° stays one run.
        const HorizonPoint& point = points[(first + k) % n];
        if (!shown(point)) {
            start = true;
            continue;
        }
        auto [x, y] = panorama.projection->get_coordinates(point.alph, point.elev, panorama.params);
        // Where terrain is missing along the ray, higher ground may stand unseen.
        const bool unsure = std::any_of(
            unknown_in_view.begin(), unknown_in_view.end(),
            [&](const AzimuthRange& directions) { return in_range(directions, point.alph); });
        // When the unsure flag changes inside a run, a copy of the previous point opens a new run
        // with the new flag.
        if (!start && views.back().unsure != unsure) {
            // The new run starts where the last one ended, so that the line stays unbroken.
            SkylineView joint = views.back();
            joint.start = true;
            joint.unsure = unsure;
            views.push_back(joint);
        }
        // `start` is true after any point not drawn, so each gap in the view begins a new run.
        views.push_back(SkylineView{x, y, start, unsure});
        start = false;
    }
    return views;
}

} // namespace tarnik
