// The skyline and the alignment of a 12-megapixel photo natively, as tarnik-cli align runs them:
// from the JPEG's bytes (decoded reduced by the decoder's scaling, turned upright) and from its
// pixels decoded whole. The photo is rendered from the made-up relief with a known camera, snow
// and haze; the search starts 15° off in heading with the focal length 20 % long; the tiles are
// loaded before (as the page holds them). Beside the time, the extra memory: the peak of the
// bytes allocated through operator new during one alignment above those live before it (the
// JPEG decoder's own working memory, from malloc, is not in it: a few rows of a baseline JPEG).

#include "core/numbers.hpp"
#include "core/projection.hpp"
#include "tests/support/skyline_scene.hpp"
#include "tools/photo_align.hpp"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Bytes live through operator new, and their peak, counted only while `counting` is set.
std::atomic<bool> counting{false};
std::atomic<long long> live{0}, peak{0};

void count(long long bytes) {
    const long long now = live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    long long high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
}

} // namespace

// The replacement pair allocates with malloc and frees with free, which the compiler cannot see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    if (counting.load(std::memory_order_relaxed))
        count(static_cast<long long>(malloc_usable_size(p)));
    return p;
}

void operator delete(void* p) noexcept {
    if (p && counting.load(std::memory_order_relaxed))
        count(-static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

#pragma GCC diagnostic pop

namespace {

using namespace tarnik;

constexpr std::uint32_t WIDTH = 4000, HEIGHT = 3000;

struct Photo {
    TileCache tiles = testing::alpine_relief();
    ViewParams truth;
    Bytes jpeg;
    PhotoPixels pixels; // decoded whole
    ViewpointOverrides start;
};

Photo& photo() {
    static Photo* made = [] {
        auto* p = new Photo;
        const TerrainEye eye = testing::alpine_viewpoint(p->tiles);
        p->truth = {250 * RAD_PER_DEG, scale_from_focal(28, WIDTH), 3 * RAD_PER_DEG,
                    1.5 * RAD_PER_DEG};
        const testing::RenderedScene scene = testing::render_scene(
            p->tiles, eye, p->truth, WIDTH, HEIGHT, {.snow = true, .haze = true});
        p->jpeg =
            encode_jpeg(scene.rgb.data(), WIDTH, HEIGHT, 0, PixelOrder::RGB, 92, false).value();
        p->pixels = decode_photo(p->jpeg).value();
        p->start = {eye.lat / RAD_PER_DEG, eye.lon / RAD_PER_DEG, eye.height, 265.0, 28 * 1.2};
        return p;
    }();
    return *made;
}

// Fails the benchmark unless the alignment found the rendered camera.
bool check(benchmark::State& state, const Result<AlignedPhoto>& aligned) {
    const Photo& p = photo();
    if (!aligned || !aligned.value().result.confident) {
        state.SkipWithError(aligned ? aligned.value().result.message.c_str()
                                    : aligned.error().c_str());
        return false;
    }
    const ViewParams& found = aligned.value().result.params;
    if (std::abs(normalise_angle(found.c_view - p.truth.c_view)) > 0.1 * RAD_PER_DEG ||
        std::abs(found.scale / p.truth.scale - 1) > 0.01) {
        state.SkipWithError("the alignment missed the rendered camera");
        return false;
    }
    return true;
}

// The peak of the bytes allocated during `run` above those live before it, in megabytes.
template <class Run> double extra_megabytes(Run run) {
    live = 0;
    peak = 0;
    counting = true;
    run();
    counting = false;
    return double(peak.load()) / (1 << 20);
}

void report(benchmark::State& state, double megabytes, const char* label = "budget < 300 ms") {
    state.counters["extra_MB"] = megabytes;
    state.counters["budget_MB"] = 64;
    state.SetLabel(label);
}

void BM_align_12mp_jpeg(benchmark::State& state) {
    Photo& p = photo();
    if (!check(state, align_photo_file(p.jpeg, p.tiles, p.start))) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(align_photo_file(p.jpeg, p.tiles, p.start));
    report(state, extra_megabytes([&] { align_photo_file(p.jpeg, p.tiles, p.start); }));
}
BENCHMARK(BM_align_12mp_jpeg)->Unit(benchmark::kMillisecond);

void BM_align_12mp_pixels(benchmark::State& state) {
    Photo& p = photo();
    ImageMetaData meta;
    if (!check(state, align_photo_pixels(p.pixels, meta, p.tiles, p.start))) return;
    for (auto _ : state)
        benchmark::DoNotOptimize(align_photo_pixels(p.pixels, meta, p.tiles, p.start));
    report(state, extra_megabytes([&] { align_photo_pixels(p.pixels, meta, p.tiles, p.start); }));
}
BENCHMARK(BM_align_12mp_pixels)->Unit(benchmark::kMillisecond);

// The same without a heading to start from: the search goes all round.
void BM_align_12mp_jpeg_no_heading(benchmark::State& state) {
    Photo& p = photo();
    ViewpointOverrides start = p.start;
    start.azimuth.reset();
    ImageMetaData meta;
    auto pixels = decode_photo(p.jpeg, REDUCED_SIDE).value();
    if (!check(state, align_photo_pixels(pixels, meta, p.tiles, start))) return;
    for (auto _ : state) {
        pixels = decode_photo(p.jpeg, REDUCED_SIDE).value();
        benchmark::DoNotOptimize(align_photo_pixels(pixels, meta, p.tiles, start));
    }
    report(state, extra_megabytes([&] {
               auto reduced = decode_photo(p.jpeg, REDUCED_SIDE).value();
               align_photo_pixels(reduced, meta, p.tiles, start);
           }),
           "no time budget: the EXIF heading is the budget's case");
}
BENCHMARK(BM_align_12mp_jpeg_no_heading)->Unit(benchmark::kMillisecond);

// The skyline's share: decoded reduced, then searched.
void BM_skyline_12mp_jpeg(benchmark::State& state) {
    Photo& p = photo();
    for (auto _ : state) {
        const PhotoPixels pixels = decode_photo(p.jpeg, REDUCED_SIDE).value();
        benchmark::DoNotOptimize(
            find_skyline(PixelView{pixels.rgb.data(), pixels.width, pixels.height, 3, 0},
                         pixels.full_width, pixels.full_height));
    }
}
BENCHMARK(BM_skyline_12mp_jpeg)->Unit(benchmark::kMillisecond);

// The decoder's share of the first: the 12-megapixel JPEG to upright pixels reduced by its
// scaling to at least 1,000 pixels on the longer side.
void BM_decode_12mp_reduced(benchmark::State& state) {
    Photo& p = photo();
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_photo(p.jpeg, REDUCED_SIDE));
}
BENCHMARK(BM_decode_12mp_reduced)->Unit(benchmark::kMillisecond);

} // namespace
