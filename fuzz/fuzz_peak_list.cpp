// The peak-list reader behind gunzip: arbitrary bytes, unpacked when they look like gzip, then
// read, flagged and projected from a fixed Alpine viewpoint.

#include "core/numbers.hpp"
#include "core/panorama.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnik;
    ByteView bytes(data, size);
    Bytes unpacked;
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        // A small bound keeps each run short: the reader is what is being tested, not the
        // allocator.
        auto result = gunzip(bytes, std::size_t{1} << 20);
        if (!result) return 0;
        unpacked = std::move(result.value());
        if (unpacked.size() > (std::size_t{1} << 20)) std::abort();
        bytes = unpacked;
    }
    Panorama pano;
    pano.view_lat = 46.5 * RAD_PER_DEG;
    pano.view_lon = 8.0 * RAD_PER_DEG;
    pano.view_height = 2000;
    load_data_from_bytes(pano, bytes);
    auto_visibility(pano);
    return 0;
}
