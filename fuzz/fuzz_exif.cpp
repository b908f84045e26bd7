// The EXIF block locator for JPEG, TIFF, PNG, WebP and HEIF, libexif's decoding of the block and
// the field lookups, together with the view comment search, on arbitrary bytes.

#include "core/exif.hpp"
#include "core/metadata.hpp"

#include <cstdlib>

using namespace tarnik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteView bytes(data, size);
    if (auto block = locate_exif(bytes)) {
        // The rebuilt block starts with the "Exif" header and is never longer than libexif
        // reads, however large the file's structure.
        if (block->size() < 6 || block->size() > 0xfffe) std::abort();
    }
    ImageMetaData meta;
    load_image_from_bytes(meta, bytes);
    if (meta.make && meta.make->empty()) std::abort();
    return 0;
}
