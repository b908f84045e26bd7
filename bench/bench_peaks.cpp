// Online peaks: 20,000 summits made up within 150 km of the Gornergrat joined to the shipped list
// (the view computed again with them), and taken out again.

#include "core/fetched_summits.hpp"
#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "tests/support/fixtures.hpp"

#include <benchmark/benchmark.h>

#include <random>

using namespace tarnik;

namespace {

// The page's figure joins as many; its budget is 50 ms.
constexpr std::size_t FETCHED_COUNT = 20000;

std::vector<Hill> made_up_summits(const Panorama& pano) {
    std::mt19937 random(21);
    std::uniform_real_distribution<double> azimuth(0, TWO_PI), distance(2000, 150000),
        height(1500, 4500);
    std::vector<Hill> summits;
    for (std::size_t i = 0; i < FETCHED_COUNT; ++i) {
        Hill hill = testing::hill_at(pano, azimuth(random), distance(random), height(random),
                                     "Cima " + std::to_string(i));
        hill.flags = FETCHED;
        summits.push_back(std::move(hill));
    }
    return summits;
}

// The shipped list from the Gornergrat with the threshold a photo's view gets.
Panorama gornergrat() {
    Panorama pano = testing::shipped_panorama(45.9833, 7.7846, 3089);
    auto_visibility(pano);
    return pano;
}

void BM_join_fetched_summits(benchmark::State& state) {
    Panorama pano = gornergrat();
    const std::vector<Hill> summits = made_up_summits(pano);
    std::size_t added = 0;
    for (auto _ : state) {
        added = add_fetched_summits(pano, summits);
        state.PauseTiming();
        remove_fetched_summits(pano);
        state.ResumeTiming();
    }
    state.counters["added"] = static_cast<double>(added);
    add_fetched_summits(pano, summits);
    state.counters["close"] = static_cast<double>(pano.close.size());
    state.SetLabel("budget < 50 ms");
}
BENCHMARK(BM_join_fetched_summits)->Unit(benchmark::kMillisecond);

void BM_forget_fetched_summits(benchmark::State& state) {
    Panorama pano = gornergrat();
    const std::vector<Hill> summits = made_up_summits(pano);
    for (auto _ : state) {
        state.PauseTiming();
        add_fetched_summits(pano, summits);
        state.ResumeTiming();
        remove_fetched_summits(pano);
    }
}
BENCHMARK(BM_forget_fetched_summits)->Unit(benchmark::kMillisecond);

} // namespace
