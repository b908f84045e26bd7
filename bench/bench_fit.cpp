/*
 * Times one refit of a rectilinear view from ten markers placed near projected summits of a camera
 * with known heading, scale and distortion terms. Each timed run resets the view to that camera
 * turned 10° in heading, then calls run_fit with its last argument true, as the distortion refit
 * of one marker drop.
 */
#include "interface/logic/fit.hpp"

#include "core/numbers.hpp"
#include "tests/support/alpine_scene.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tarnik;

// Ten markers on real summits of a distorted rectilinear photo, refitted with the distortion on:
// the work of one marker drop.
void BM_RunFitTenMarkersWithDistortion(benchmark::State& state) {
    const ViewParams truth{
        265 * RAD_PER_DEG, 4720, 2 * RAD_PER_DEG, 1.5 * RAD_PER_DEG, 0.03, -0.05, 0.01};
    Panorama panorama = testing::gornergrat_panorama(ProjectionType::Rectilinear, truth);
    std::vector<Marker> markers;
    for (std::size_t i : testing::spread_summits(panorama, 6000, 4000, 10))
        markers.push_back({panorama.hills[i].x + 0.7, panorama.hills[i].y - 0.4, i});
    if (markers.size() != 10) {
        state.SkipWithError("fewer than ten summits in view");
        return;
    }
    const UiParams ui;
    for (auto _ : state) {
        // The view is set again in every run, so each fit starts from the same 10° error whatever
        // an earlier run left.
        panorama.params = truth;
        panorama.params.c_view += 10 * RAD_PER_DEG;
        FitOutcome out = run_fit(panorama, markers, 6000, ui, true);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel("budget < 2 ms");
}
BENCHMARK(BM_RunFitTenMarkersWithDistortion)->Unit(benchmark::kMillisecond);

} // namespace
