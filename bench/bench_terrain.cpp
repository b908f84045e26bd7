// Terrain: reading a tile, the horizon over 360° to 200 km from 3″ tiles, and the terrain verdicts
// of the close hills of the shipped list, with the tile cache's memory.

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/terrain.hpp"
#include "core/terrain_cells.hpp"
#include "core/terrarium.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <zlib.h>

using namespace tarnik;

namespace {

// Every 3″ tile within 200 km of the Valais (44°..49° N, 4°..11° E: 35 tiles), as the files the
// user would have loaded, made once.
const std::vector<TileFile>& alpine_files() {
    static const std::vector<TileFile> files = [] {
        std::vector<TileFile> made;
        for (int lat = 44; lat <= 48; ++lat)
            for (int lon = 4; lon <= 10; ++lon)
                made.push_back(
                    {tile_cell_name({lat, lon}) + ".hgt", testing::alpine_hgt({lat, lon})});
        return made;
    }();
    return files;
}

// The tiles as the page holds them: files kept in memory, tiles reading their posts in place.
TileCache alpine_cache() {
    TileCache cache;
    cache.source = memory_tile_source(alpine_files()).value();
    return cache;
}

// The tiles as the command line reads them: each file read when its cell is asked for and held
// only by its tile, so that the cache's bound (48 MiB, fewer tiles than a 200 km horizon needs)
// decides what stays.
TileCache alpine_cache_reading_files() {
    TileCache cache;
    cache.source = [](TileCell cell) -> Result<std::optional<Tile>> {
        for (const TileFile& file : alpine_files())
            if (tile_cell_from_name(file.name).value() == cell)
                return std::optional<Tile>{read_tile(file.name, ByteView(file.bytes)).value()};
        return std::optional<Tile>{};
    };
    return cache;
}

void report_cache(benchmark::State& state, const TileCache& cache, std::uint64_t reads_before) {
    state.counters["tiles_read_per_run"] =
        static_cast<double>(cache.reads - reads_before) / static_cast<double>(state.iterations());
    state.counters["cache_peak_MiB"] = static_cast<double>(cache.peak_bytes) / (1 << 20);
}

void BM_read_tile_3s(benchmark::State& state) {
    const TileFile& file = alpine_files()[0];
    for (auto _ : state)
        benchmark::DoNotOptimize(read_tile(file.name, file.bytes));
}
BENCHMARK(BM_read_tile_3s)->Unit(benchmark::kMillisecond);

// The horizon at 0.05° over 360° out to 200 km, from a valley (argument 0: 46.2° N 7.4° E at
// 800 m) and from a high point (1: 46.5° N 7.5° E, 2 m above the relief).
void horizon(benchmark::State& state, TileCache cache) {
    const bool high = state.range(0) == 1;
    const double lat = high ? 46.5 : 46.2, lon = high ? 7.5 : 7.4;
    const double ground = terrain_height(cache, lat * RAD_PER_DEG, lon * RAD_PER_DEG);
    const TerrainEye eye =
        terrain_eye(cache, lat * RAD_PER_DEG, lon * RAD_PER_DEG, high ? ground + 2 : 800);
    const HorizonSpan span; // 360° in steps of 0.05°, 200 km
    compute_horizon(cache, eye, span);
    const std::uint64_t reads = cache.reads;
    std::size_t points = 0;
    for (auto _ : state)
        points = compute_horizon(cache, eye, span).size();
    report_cache(state, cache, reads);
    state.counters["azimuths"] = static_cast<double>(points);
    state.counters["eye_m"] = eye.height;
}

void BM_horizon_360_200km(benchmark::State& state) {
    horizon(state, alpine_cache());
}
BENCHMARK(BM_horizon_360_200km)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_horizon_360_200km_reading_files(benchmark::State& state) {
    horizon(state, alpine_cache_reading_files());
}
BENCHMARK(BM_horizon_360_200km_reading_files)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The worst case of the walk: a viewpoint 1500 m above a plain (a lake, the Po plain) that spans
// all 35 tiles. Out to about 140 km every crossing rises above the ones before it, so no chunk
// is skipped.
void BM_horizon_360_200km_over_a_plain(benchmark::State& state) {
    const Bytes plain = testing::hgt_bytes({46, 7}, [](double, double) { return 400.0; });
    std::vector<TileFile> files;
    for (int lat = 44; lat <= 48; ++lat)
        for (int lon = 4; lon <= 10; ++lon)
            files.push_back({tile_cell_name({lat, lon}) + ".hgt", plain});
    TileCache cache;
    cache.source = memory_tile_source(std::move(files)).value();
    const TerrainEye eye = terrain_eye(cache, 46.5 * RAD_PER_DEG, 7.5 * RAD_PER_DEG, 1900);
    const HorizonSpan span;
    std::vector<HorizonPoint> points;
    for (auto _ : state)
        points = compute_horizon(cache, eye, span);
    state.counters["farthest_km"] = points.front().distance / 1000;
}
BENCHMARK(BM_horizon_360_200km_over_a_plain)->Unit(benchmark::kMillisecond);

// Terrain verdicts for every close hill of the shipped list seen from Gornergrat at ratio 0.01
// (thousands of hills): what a new viewpoint costs on top of update_angles.
void BM_terrain_verdicts_gornergrat(benchmark::State& state) {
    TileCache cache = alpine_cache();
    Panorama pano = testing::shipped_panorama(45.9833, 7.7846, 3089);
    pano.height_dist_ratio = 0.01;
    set_terrain(pano, &cache);
    const std::uint64_t reads = cache.reads;
    std::size_t covered = 0;
    for (auto _ : state) {
        reset_terrain(pano);
        mark_terrain_hidden(pano);
        covered = 0;
        for (std::size_t index : pano.close)
            covered += (pano.hills[index].flags & TERRAIN_HIDDEN) != 0;
    }
    report_cache(state, cache, reads);
    state.counters["close"] = static_cast<double>(pano.close.size());
    state.counters["terrain_hidden"] = static_cast<double>(covered);
}
BENCHMARK(BM_terrain_verdicts_gornergrat)->Unit(benchmark::kMillisecond);

// What the default terrain source sends for the Gornergrat's 200 km view: the terrarium tiles of
// the plans of the 22 cells that disc meets (each tile once), by zoom, with their bytes as our
// encoder packs the made-up Alpine relief, and as the estimate the page's offer uses (120 kB a
// tile). Beside them the 1″ cells of the same relief as gzipped .hgt files, the skadi layout's
// answer. The figures are counters of one run, not times.
void BM_terrain_source_bytes_gornergrat(benchmark::State& state) {
    const double lat = 45.9833 * RAD_PER_DEG, lon = 7.7846 * RAD_PER_DEG;
    const std::vector<TileCell> cells = cells_for_view(lat, lon, 200000);
    std::vector<MercatorTile> tiles;
    for (TileCell cell : cells)
        for (const MercatorTile& tile : terrarium_plan(cell, lat, lon))
            if (std::find(tiles.begin(), tiles.end(), tile) == tiles.end()) tiles.push_back(tile);
    std::map<int, int> by_zoom;
    double png_bytes = 0, hgt_gz_bytes = 0;
    for (auto _ : state) {
        for (const MercatorTile& tile : tiles) {
            ++by_zoom[tile.z];
            png_bytes += static_cast<double>(
                testing::terrarium_png(tile.z, tile.x, tile.y, testing::alpine_height).size());
        }
        const Bytes one_second =
            testing::hgt_bytes(TileCell{45, 7}, testing::alpine_height, POSTS_1_SECOND);
        hgt_gz_bytes = static_cast<double>(testing::gzip_bytes(one_second).size());
    }
    state.counters["cells"] = static_cast<double>(cells.size());
    state.counters["png_tiles"] = static_cast<double>(tiles.size());
    // snprintf rather than "z" + std::to_string: g++ 12 -O2 warns falsely about that concatenation.
    for (const auto& [z, n] : by_zoom) {
        char name[16];
        std::snprintf(name, sizeof name, "z%d", z);
        state.counters[name] = n;
    }
    state.counters["png_MB_made_up_relief"] = png_bytes / 1e6;
    state.counters["png_MB_at_120kB"] = static_cast<double>(tiles.size()) * 0.12;
    state.counters["skadi_MB_made_up_relief"] =
        hgt_gz_bytes * static_cast<double>(cells.size()) / 1e6;
    state.counters["budget_MB"] = 60;
}
BENCHMARK(BM_terrain_source_bytes_gornergrat)->Iterations(1)->Unit(benchmark::kSecond);

// One cell rebuilt from its terrarium tiles (the Gornergrat's own, finest near the viewpoint):
// decoding every tile's PNG and sampling the 3″ posts, the page's work per fetched cell.
void BM_terrarium_cell_rebuild(benchmark::State& state) {
    const double lat = 45.9833 * RAD_PER_DEG, lon = 7.7846 * RAD_PER_DEG;
    const TileCell cell{45, 7};
    const std::vector<MercatorTile> plan = terrarium_plan(cell, lat, lon);
    std::vector<Bytes> pngs;
    for (const MercatorTile& tile : plan)
        pngs.push_back(testing::terrarium_png(tile.z, tile.x, tile.y, testing::alpine_height));
    for (auto _ : state) {
        std::vector<TerrariumPiece> pieces;
        for (std::size_t i = 0; i < plan.size(); ++i)
            pieces.push_back(TerrariumPiece{plan[i], terrarium_heights(pngs[i]).value()});
        benchmark::DoNotOptimize(terrarium_cell_hgt(cell, pieces));
    }
    state.counters["tiles"] = static_cast<double>(plan.size());
}
BENCHMARK(BM_terrarium_cell_rebuild)->Unit(benchmark::kMillisecond);

} // namespace
