// The core spine on the shipped peak list: reading, unpacking, angles and the hiding step.

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/hiding_reference.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

using namespace tarnik;

namespace {

// Reads the packed peak list whole in binary mode; the extra parentheses round the first iterator
// keep the line from being parsed as a function declaration.
Bytes shipped_gzip() {
    std::ifstream in(TARNIK_SOURCE_DIR "/web/tarnik.dat.gz", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Gornergrat above Zermatt: thousands of close hills at a low ratio.
Panorama gornergrat() { return testing::shipped_panorama(45.9833, 7.7846, 3089); }

void BM_gunzip(benchmark::State& state) {
    const Bytes packed = shipped_gzip();
    for (auto _ : state) benchmark::DoNotOptimize(gunzip(packed));
    // Throughput counts the packed bytes: iterations times the gzip file's size, so the figure is
    // compressed input per second.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packed.size()));
}
BENCHMARK(BM_gunzip)->Unit(benchmark::kMillisecond);

// Reading, duplicate flagging, sorting and the first visibility pass from the default viewpoint.
void BM_load_data_from_bytes(benchmark::State& state) {
    // The list is read before the loop, so only parsing and the work after it are timed.
    const Bytes text = testing::shipped_peak_list();
    for (auto _ : state) {
        // A new Panorama in each run, so every load starts from an empty one rather than adding to
        // the last.
        Panorama pano;
        load_data_from_bytes(pano, text);
        benchmark::DoNotOptimize(pano.hills.data());
    }
    // The record count comes from a panorama built apart, outside the timed loop.
    state.counters["records"] = static_cast<double>(testing::shipped_panorama(0, 0, 0).hills.size());
    state.SetLabel("budget < 25 ms");
}
BENCHMARK(BM_load_data_from_bytes)->Unit(benchmark::kMillisecond);

void BM_update_angles(benchmark::State& state) {
    Panorama pano = gornergrat();
    for (auto _ : state) update_angles(pano);
    // The close count is read after the last timed run, from the state that run left.
    state.counters["close"] = static_cast<double>(pano.close.size());
    state.SetLabel("budget < 5 ms");
}
BENCHMARK(BM_update_angles)->Unit(benchmark::kMillisecond);

void BM_update_close_mountains_at_0_01(benchmark::State& state) {
    Panorama pano = gornergrat();
    pano.height_dist_ratio = 0.01;
    // One untimed call first, so every timed call starts from the state an earlier call at ratio
    // 0.01 left.
    update_close_mountains(pano);
    for (auto _ : state) update_close_mountains(pano);
    state.counters["close"] = static_cast<double>(pano.close.size());
    state.counters["visible"] = static_cast<double>(pano.visible.size());
}
BENCHMARK(BM_update_close_mountains_at_0_01)->Unit(benchmark::kMillisecond);

// The hiding step alone, windowed and as the plain double loop, with the pairs each compares.
void BM_hiding_windowed(benchmark::State& state) {
    Panorama pano = gornergrat();
    pano.height_dist_ratio = 0.01;
    update_close_mountains(pano);
    std::size_t pairs = 0;
    // Only the windowed step is timed; the plain reference runs once afterwards on the same
    // panorama to count its pairs.
    for (auto _ : state) pairs = mark_hidden(pano);
    const std::size_t plain_pairs = testing::mark_hidden_reference(pano);
    state.counters["close"] = static_cast<double>(pano.close.size());
    state.counters["pairs"] = static_cast<double>(pairs);
    state.counters["plain_pairs"] = static_cast<double>(plain_pairs);
    // For example 60,000 plain pairs against 5,000 windowed ones give 12, which meets the label's
    // bound of 10.
    state.counters["fewer_x"] = static_cast<double>(plain_pairs) / static_cast<double>(pairs);
    state.SetLabel("budget fewer_x >= 10");
}
BENCHMARK(BM_hiding_windowed)->Unit(benchmark::kMillisecond);

void BM_hiding_plain_loop(benchmark::State& state) {
    Panorama pano = gornergrat();
    pano.height_dist_ratio = 0.01;
    update_close_mountains(pano);
    // Same viewpoint and ratio as the windowed case, so the two times compare directly.
    for (auto _ : state) benchmark::DoNotOptimize(testing::mark_hidden_reference(pano));
}
BENCHMARK(BM_hiding_plain_loop)->Unit(benchmark::kMillisecond);

} // namespace
