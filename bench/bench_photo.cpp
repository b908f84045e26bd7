#include "interface/logic/photo_actions.hpp"

#include "interface/logic/view_lists.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/image_bytes.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace tarnik;

// The model's share of opening a 12-megapixel phone photo with an EXIF viewpoint above Zermatt:
// metadata, the viewpoint's recomputation, the visibility choice and the view bound.
void BM_OpenPhotoWithExifViewpoint(benchmark::State& state) {
    DecodedPhoto photo;
    photo.file =
        std::make_shared<const PhotoFile>(PhotoFile{testing::phone_jpeg(), "phone.jpg", ""});
    photo.width = 4000;
    photo.height = 3000;
    photo.window_width = 1280;
    Panorama panorama = testing::shipped_panorama(46.5, 8.0, 1000);
    const PageState page;
    for (auto _ : state) {
        PageState next = open_photo(page, panorama, photo);
        update_max_view_angle(panorama, next.image_w, next.markers);
        benchmark::DoNotOptimize(next);
    }
}
BENCHMARK(BM_OpenPhotoWithExifViewpoint)->Unit(benchmark::kMillisecond);

} // namespace
