// The view-comment grammar and the scanner under it, on arbitrary text. Whatever values a comment
// gives, the writer's text for them is again a comment the reader accepts.

#include "core/metadata.hpp"
#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace tarnik;

namespace {

bool same(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text = utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));

    // The scanner's operations only ever consume from the front.
    Scanner scanner{text};
    while (!scanner.rest.empty()) {
        std::size_t before = scanner.rest.size();
        scanner.f64();
        scanner.i32();
        scanner.f64_after(", k0 ");
        if (scanner.rest.size() > before) std::abort();
        if (scanner.rest.size() == before) scanner.rest.remove_prefix(1);
    }

    ImageMetaData meta;
    bool read = read_view_comment(meta, text);
    if (read != meta.from_comment) std::abort();
    if (!read) return 0;

    Panorama panorama;
    panorama.view_lon = meta.longitude * RAD_PER_DEG;
    panorama.view_lat = meta.latitude * RAD_PER_DEG;
    panorama.view_height = meta.height;
    panorama.params = {meta.direction * RAD_PER_DEG,
                       meta.focal_length_35mm,
                       meta.nick * RAD_PER_DEG,
                       meta.tilt * RAD_PER_DEG,
                       meta.k0,
                       meta.k1,
                       meta.x0};
    panorama.projection_type =
        meta.projection_type == 1 ? ProjectionType::Cylindrical : ProjectionType::Rectilinear;
    ImageMetaData again;
    if (!read_view_comment(again, view_comment(panorama, 35, 35))) std::abort();
    // Six decimals keep a height to within half a micrometre.
    bool height_kept =
        same(again.height, meta.height) ||
        std::abs(again.height - meta.height) <= 1e-6 * std::max(1.0, std::abs(meta.height));
    if (again.projection_type != (meta.projection_type == 1 ? 1 : 0) || !height_kept) std::abort();

    // Applied, any comment gives a finite view.
    Panorama applied;
    apply_image_metadata(applied, meta, 6000, 4000);
    const ViewParams& p = applied.params;
    for (double value : {applied.view_lat, applied.view_lon, applied.view_height, p.c_view, p.scale,
                         p.c_pitch, p.c_roll, p.k0, p.k1, p.x0})
        if (!std::isfinite(value)) std::abort();
    return 0;
}
