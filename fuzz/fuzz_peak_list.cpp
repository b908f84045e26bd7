// The peak-list reader behind gunzip: arbitrary bytes, unpacked when they look like gzip, then
// read, flagged and projected from a fixed Alpine viewpoint.

#include "core/numbers.hpp"
#include "core/panorama.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnik;
    ByteView bytes(data, size);
    Bytes unpacked;
    if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        auto result = gunzip(bytes);
        if (!result) return 0;
        unpacked = std::move(result.value());
        // Keep each run short: the reader is what is being tested, not the allocator.
        if (unpacked.size() > (1u << 20)) return 0;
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
