// The PNG reader and the terrarium tiles read through it.

#include "core/png.hpp"
#include "core/terrarium.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarnik;
    const ByteView bytes(data, size);
    read_png(bytes, std::size_t{1} << 20);
    terrarium_heights(bytes);
    return 0;
}
