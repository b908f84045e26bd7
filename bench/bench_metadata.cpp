// Reading the metadata of a large JPEG must cost the same as for a small one: the segment walks
// stop at the start of scan.

#include "core/metadata.hpp"
#include "tests/support/image_bytes.hpp"

#include <benchmark/benchmark.h>

using namespace tarnik;
using namespace tarnik::image_bytes;
using namespace std::string_literals;

static void BM_load_image_from_bytes_10mb_jpeg(benchmark::State& state) {
    // The made-up metadata: two tags in the main directory, one in the EXIF directory and four in
    // the GPS one.
    TiffSpec spec{false,
                  {{0x10F, ASCII, {}, "ACME\0"s}, {0x110, ASCII, {}, "X100\0"s}},
                  {{0xA405, SHORT, {28}, {}}},
                  {{4, RATIONAL, {13, 1, 19, 1, 1200, 100}, {}},
                   {3, ASCII, {}, "E\0"s},
                   {6, RATIONAL, {3089, 1}, {}},
                   {0x11, RATIONAL, {265, 1}, {}}}};
    // The metadata segments come first and the last argument asks for a 10 << 20 = 10,485,760-byte
    // file, so everything read lies before the scan.
    Bytes jpeg =
        build_jpeg({jpeg_segment(0xE0, "JFIF\0\1\1"s), exif_app1(build_tiff(spec)),
                    jpeg_segment(0xFE, "tarnik: longitude 13.320420, latitude 47.676000, height "
                                       "850.000000, direction 212.500000, nick -1.250000, tilt "
                                       "0.400000, focal_length_35mm 28.000000, projection type 0")},
                   10 << 20);
    ImageMetaData meta;
    // One ImageMetaData is reused, so each run reads into what the last one filled.
    for (auto _ : state) {
        load_image_from_bytes(meta, jpeg);
        benchmark::DoNotOptimize(meta);
    }
    // Reports the size actually built, in MiB, beside the time.
    state.counters["file_mb"] = static_cast<double>(jpeg.size()) / (1 << 20);
}
// Microseconds, as reading that stops at the start of scan should take far less than a
// millisecond.
BENCHMARK(BM_load_image_from_bytes_10mb_jpeg)->Unit(benchmark::kMicrosecond);
