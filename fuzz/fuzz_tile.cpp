// The elevation tile reader: the first byte picks the packing the rest is read as (.hgt, .hgt.gz
// or .zip); a tile that reads is then sampled and walked as the horizon walks it.

#include "core/numbers.hpp"
#include "core/terrain.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnik;
    if (size < 1) return 0;
    static const char* const NAMES[] = {"N46E007.hgt", "N46E007.hgt.gz", "N46E007.hgt.zip"};
    const char* name = NAMES[data[0] % 3];
    const ByteView bytes(data + 1, size - 1);
    auto tile = read_tile(name, bytes);
    if (!tile) return 0;

    TileCache cache;
    cache.source = [&](TileCell cell) -> Result<std::optional<Tile>> {
        if (!(cell == TileCell{46, 7})) return std::optional<Tile>{};
        return std::optional<Tile>{tile.value()};
    };
    const TerrainEye eye = terrain_eye(cache, 46.5 * RAD_PER_DEG, 7.5 * RAD_PER_DEG, 0);
    HorizonSpan span;
    span.step = 90 * RAD_PER_DEG;
    span.max_distance = 20000;
    compute_horizon(cache, eye, span);
    return 0;
}
