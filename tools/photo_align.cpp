/*
 * Builds the starting point of a photo alignment from the photo's metadata and the typed
 * overrides, then runs the alignment over terrain tiles. align_photo_file decodes the JPEG reduced
 * and reads the metadata from the same bytes, then hands both to align_photo_pixels.
 * align_photo_pixels calls alignment_start, places the eye on the terrain with terrain_eye, and
 * passes the decoded pixels with the full upright size to align_photo. Non-finite metadata values
 * count as absent throughout, and a set override always wins over the photo's value.
 */
#include "tools/photo_align.hpp"

#include "core/numbers.hpp"
#include "core/projection.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

// Turns NaN or infinite metadata values into an empty optional, so that a field holding no real
// number falls back exactly like a missing one.
std::optional<double> set_value(double value) {
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

} // namespace

Result<AlignStart> alignment_start(const ImageMetaData& meta, std::uint32_t width,
                                   std::uint32_t height, const ViewpointOverrides& overrides) {
    // A set override is taken as it is, without the finiteness check; only metadata values pass
    // through set_value.
    const std::optional<double> lat = overrides.lat ? overrides.lat : set_value(meta.latitude);
    const std::optional<double> lon = overrides.lon ? overrides.lon : set_value(meta.longitude);
    if (!lat || !lon) return Error{NO_POSITION};
    AlignStart start;
    start.lat = *lat;
    start.lon = *lon;
    const std::optional<double> elevation =
        overrides.height ? overrides.height : set_value(meta.height);
    start.height = elevation.value_or(0);
    // With no height from either source, height stays 0 and this flag tells align_photo_pixels to
    // take the terrain eye's height instead.
    start.height_from_ground = !elevation;

    AlignGuess& guess = start.guess;
    // With no heading from either source, c_view keeps the guess's default, while pitch and roll
    // fall back to 0 degrees.
    if (auto azimuth = overrides.azimuth ? overrides.azimuth : set_value(meta.direction))
        guess.c_view = *azimuth * RAD_PER_DEG;
    guess.c_pitch = set_value(meta.nick).value_or(0) * RAD_PER_DEG;
    guess.c_roll = set_value(meta.tilt).value_or(0) * RAD_PER_DEG;
    // A typed focal length is measured on the width, the photo's own on its longer side, with a
    // film side that depends on from_comment; non-positive values are skipped and scale keeps its
    // default.
    if (overrides.focal && *overrides.focal > 0) {
        guess.scale = scale_from_focal(*overrides.focal, width);
    } else if (set_value(meta.focal_length_35mm).value_or(0) > 0) {
        guess.scale = scale_from_focal(meta.focal_length_35mm, std::max(width, height),
                                       meta.from_comment ? COMMENT_FILM_SIDE : FILM_SIDE);
    }
    guess.k0 = set_value(meta.k0).value_or(0);
    guess.k1 = set_value(meta.k1).value_or(0);
    guess.x0 = set_value(meta.x0).value_or(0);
    return start;
}

Result<AlignedPhoto> align_photo_pixels(const PhotoPixels& pixels, const ImageMetaData& meta,
                                        TileCache& tiles, const ViewpointOverrides& overrides) {
    AlignedPhoto aligned;
    aligned.width = pixels.full_width;
    aligned.height = pixels.full_height;
    aligned.meta = meta;
    // The full upright size goes in, not the reduced decode size, because the scale is in pixels
    // of the full photo.
    auto start = alignment_start(meta, aligned.width, aligned.height, overrides);
    if (!start) return Error{start.error()};
    aligned.start = start.value();
    aligned.eye = terrain_eye(tiles, aligned.start.lat * RAD_PER_DEG,
                              aligned.start.lon * RAD_PER_DEG, aligned.start.height);
    // The 0 placeholder is replaced only when terrain_eye found finite ground under the viewpoint.
    if (aligned.start.height_from_ground && std::isfinite(aligned.eye.ground))
        aligned.start.height = aligned.eye.height;
    const PixelView view{pixels.rgb.data(), pixels.width, pixels.height, 3, 0};
    aligned.result =
        align_photo(view, aligned.width, aligned.height, tiles, aligned.eye, aligned.start.guess);
    return aligned;
}

Result<AlignedPhoto> align_photo_file(ByteView bytes, TileCache& tiles,
                                      const ViewpointOverrides& overrides) {
    // Decode errors pass through unchanged; the metadata is read again from the bytes because
    // decode_photo uses it only to turn the pixels upright and keeps none of it.
    auto pixels = decode_photo(bytes, REDUCED_SIDE);
    if (!pixels) return Error{pixels.error()};
    ImageMetaData meta;
    load_image_from_bytes(meta, bytes);
    return align_photo_pixels(pixels.value(), meta, tiles, overrides);
}

} // namespace tarnik
