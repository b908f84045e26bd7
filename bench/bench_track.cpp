// A track over a photo taken on it: building what the canvas draws of a 2,000-point track standing
// on the terrain, and standing it there (heights from the tiles and the terrain verdicts), which a
// new track, new tiles or a new viewpoint cost once.

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/track.hpp"
#include "interface/logic/scene.hpp"
#include "interface/logic/track_views.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numeric>

using namespace tarnik;

namespace {

constexpr double VIEW_LAT = 46.5, VIEW_LON = 7.5; // degrees, in the made-up Alpine relief
constexpr std::size_t POINTS = 2000;

TileCache alpine_cache() {
    std::vector<TileFile> files;
    for (int lat = 45; lat <= 47; ++lat)
        for (int lon = 6; lon <= 8; ++lon)
            files.push_back({tile_cell_name({lat, lon}) + ".hgt", testing::alpine_hgt({lat, lon})});
    TileCache cache;
    cache.source = memory_tile_source(std::move(files)).value();
    return cache;
}

// A 20 km hike westwards from the viewpoint, winding 300 m either side, one point every 10 m.
std::vector<Hill> hike() {
    std::vector<Hill> hills;
    for (std::size_t i = 0; i < POINTS; ++i) {
        const double west = 10.0 * i;
        const double north = 300 * std::sin(west / 1500);
        Hill hill;
        hill.name = "track";
        hill.flags = TRACK_POINT;
        hill.lat = (VIEW_LAT + north / 111195.0) * RAD_PER_DEG;
        hill.lon = (VIEW_LON - west / (111195.0 * std::cos(VIEW_LAT * RAD_PER_DEG))) * RAD_PER_DEG;
        hills.push_back(hill);
    }
    return hills;
}

// The hike's points standing 2 m above the ground, seen from its start looking west with a 28 mm
// lens on a 4000-pixel photo, the terrain verdicts made.
struct Scene4000 {
    TileCache cache = alpine_cache();
    Panorama panorama;
    std::vector<std::size_t> track;

    Scene4000() {
        std::vector<Hill> hills = hike();
        for (Hill& hill : hills)
            hill.height = terrain_height(cache, hill.lat, hill.lon) + 2;
        panorama.view_lat = hills[0].lat;
        panorama.view_lon = hills[0].lon;
        panorama.view_height = hills[0].height;
        panorama.params.c_view = 265 * RAD_PER_DEG;
        panorama.params.scale = 28.0 * 4000 / 36;
        panorama.terrain.tiles = &cache;
        add_hills(panorama, hills);
        track.resize(hills.size());
        std::iota(track.begin(), track.end(), std::size_t{0});
    }
};

void BM_track_drawing_lists_2000_points_with_terrain(benchmark::State& state) {
    Scene4000 scene;
    SceneInput input;
    input.frame = ViewFrame{{0.25, 0, 0}, 4000, 3000, 2};
    input.box_w = 1000;
    input.box_h = 750;
    input.has_photo = true;
    std::size_t segments = 0, hidden = 0;
    for (auto _ : state) {
        std::vector<TrackView> views = build_track_views(scene.panorama, scene.track, 200, 0.25);
        input.track = views;
        Scene drawn = build_scene(input, [](const std::string&) { return 10.0; });
        segments = drawn.track.size();
        hidden = 0;
        for (const TrackSegment& segment : drawn.track)
            hidden += segment.hidden;
        benchmark::DoNotOptimize(drawn);
    }
    state.counters["segments"] = static_cast<double>(segments);
    state.counters["hidden_segments"] = static_cast<double>(hidden);
    state.SetLabel("budget < 2 ms");
}
BENCHMARK(BM_track_drawing_lists_2000_points_with_terrain)->Unit(benchmark::kMillisecond);

// Heights from the tiles and the terrain verdicts of the 2,000 points.
void BM_track_onto_terrain_2000_points(benchmark::State& state) {
    Scene4000 scene;
    for (auto _ : state) {
        for (std::size_t index : scene.track) {
            Hill& hill = scene.panorama.hills[index];
            hill.height = terrain_height(scene.cache, hill.lat, hill.lon) + 2;
            scene.panorama.terrain.verdicts[index] = PanoramaTerrain::UNTESTED;
        }
        update_close_mountains(scene.panorama);
    }
    state.SetLabel("once per track, tiles or viewpoint");
}
BENCHMARK(BM_track_onto_terrain_2000_points)->Unit(benchmark::kMillisecond);

} // namespace
