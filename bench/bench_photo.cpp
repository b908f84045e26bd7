#include "interface/logic/photo_actions.hpp"

#include "interface/logic/view_lists.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/image_bytes.hpp"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace tarnik;
using namespace std::string_literals;

// The model's share of opening a 12-megapixel phone photo with an EXIF viewpoint above Zermatt:
// metadata, the viewpoint's recomputation, the visibility choice and the view bound.
void BM_OpenPhotoWithExifViewpoint(benchmark::State& state) {
    using namespace image_bytes;
    TiffSpec spec{false,
                  {},
                  {{0xA405, SHORT, {28}, {}}},
                  {{1, ASCII, {}, "N\0"s},
                   {2, RATIONAL, {45, 1, 59, 1, 0, 1}, {}},
                   {3, ASCII, {}, "E\0"s},
                   {4, RATIONAL, {7, 1, 47, 1, 0, 1}, {}},
                   {6, RATIONAL, {3089, 1}, {}},
                   {0x11, RATIONAL, {265, 1}, {}}}};
    DecodedPhoto photo;
    photo.file = std::make_shared<const PhotoFile>(
        PhotoFile{build_jpeg({exif_app1(build_tiff(spec))}), "phone.jpg"});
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
