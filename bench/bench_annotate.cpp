// tarnik-cli annotate's work natively: a 12-megapixel photo decoded, its peaks (the shipped list)
// and the terrain's skyline laid out and drawn with Cairo and Pango, encoded again with its
// metadata; then a folder of 20 such photos on one core and on every core of this machine. The
// photo is rendered from the made-up relief with a known camera whose view its comment holds, but
// for the viewpoint, raised 2 km: from the valley the made-up ridges hide every summit of the
// list, and a photo without labels would not measure them.
// Writing the files is left out: it is the disk's figure, not ours.

#include "core/metadata.hpp"
#include "core/numbers.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/skyline_scene.hpp"
#include "tools/annotate.hpp"
#include "tools/photo_pixels.hpp"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

namespace {

using namespace tarnik;

constexpr std::uint32_t WIDTH = 4000, HEIGHT = 3000;
constexpr std::size_t FOLDER = 20;

struct Scene {
    Bytes jpeg;
    Panorama peaks;
    AnnotateSettings settings;
};

Scene& scene() {
    static Scene* made = [] {
        auto* s = new Scene;
        TileCache tiles = testing::alpine_relief();
        const TerrainEye eye = testing::alpine_viewpoint(tiles);
        const ViewParams view{250 * RAD_PER_DEG, scale_from_focal(28, WIDTH), 3 * RAD_PER_DEG,
                              1.5 * RAD_PER_DEG};
        const testing::RenderedScene rendered =
            testing::render_scene(tiles, eye, view, WIDTH, HEIGHT, {.snow = true, .haze = true});
        const Bytes plain =
            encode_jpeg(rendered.rgb.data(), WIDTH, HEIGHT, 0, PixelOrder::RGB, 92, false).value();
        Panorama camera;
        camera.view_lat = eye.lat;
        camera.view_lon = eye.lon;
        camera.view_height = eye.height + 2000;
        camera.params = view;
        s->jpeg = insert_jpeg_comment(plain, view_comment(camera, WIDTH, HEIGHT)).value();
        (void)load_data_from_bytes(s->peaks, testing::shipped_peak_list());
        s->settings.peaks = &s->peaks;
        s->settings.terrain = tiles.source;
        s->settings.terrain_credit = "made-up relief";
        return s;
    }();
    return *made;
}

void BM_annotate_12mp(benchmark::State& state) {
    Scene& s = scene();
    auto first = annotate_photo(s.jpeg, s.settings);
    if (!first) {
        state.SkipWithError(first.error().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(annotate_photo(s.jpeg, s.settings));
    state.counters["peaks"] = static_cast<double>(first.value().peaks);
    state.counters["out_MB"] = static_cast<double>(first.value().jpeg.size()) / (1 << 20);
    state.SetLabel("budget < 2 s (the page's, for the same photo)");
}
BENCHMARK(BM_annotate_12mp)->Unit(benchmark::kMillisecond)->UseRealTime();

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// 20 photos, one per worker, on 1 worker and on one per core. Beside the photos per second, the
// cores kept busy: the process's processor time (all threads) over the wall-clock time. On a
// machine shared with other work the second falls short of the workers while the first does not.
void BM_annotate_folder_of_20(benchmark::State& state) {
    Scene& s = scene();
    const auto jobs = static_cast<std::size_t>(state.range(0));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double cpu_start = process_cpu_seconds();
        const auto wall_start = std::chrono::steady_clock::now();
        for_each_parallel(FOLDER, jobs, [&](std::size_t) {
            benchmark::DoNotOptimize(annotate_photo(s.jpeg, s.settings));
        });
        wall +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
        cpu += process_cpu_seconds() - cpu_start;
    }
    state.counters["workers"] = static_cast<double>(jobs);
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
    state.counters["busy_cores"] = cpu / wall;
    state.counters["photos_per_s"] = benchmark::Counter(
        static_cast<double>(FOLDER), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(jobs == 1 ? "one worker, for comparison"
                             : "budget: photos/s at least 0.8 x workers x one worker's");
}
BENCHMARK(BM_annotate_folder_of_20)
    ->Arg(1)
    ->Arg(std::max(1u, std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

} // namespace
