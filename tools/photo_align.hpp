#pragma once
// A photo file aligned to the terrain, as the command line does it: the JPEG decoded to a reduced
// copy and turned upright, the viewpoint and the starting view read from its view comment and
// EXIF with what the user typed taking precedence, then the skyline and the alignment of
// core/align. One path for every command that aligns a photo.

#include "core/align.hpp"
#include "core/metadata.hpp"
#include "core/result.hpp"
#include "tools/photo_pixels.hpp"

#include <cstdint>
#include <optional>

namespace tarnik {

// What the user typed: degrees (north and east positive, azimuth clockwise from north), metres
// above sea level, and the 35 mm equivalent focal length in millimetres on the photo's width.
struct ViewpointOverrides {
    std::optional<double> lat, lon, height, azimuth, focal;
};

// Where the alignment starts from.
struct AlignStart {
    double lat = 0, lon = 0; // degrees
    // Metres above sea level. When neither the photo nor the user gives one, the viewpoint stands
    // EYE_ABOVE_GROUND above the terrain (0 until the alignment has found the ground).
    double height = 0;
    bool height_from_ground = false;
    AlignGuess guess;
};

// The start for an upright photo of `width` × `height` pixels from its metadata and the
// overrides: the position, the heading, pitch and roll of a view comment or the EXIF direction,
// and the scale of the typed focal length (on the width) or of the photo's own 35 mm equivalent
// (on its longer side, as the photo's metadata is applied everywhere). Fails when no position is
// known.
Result<AlignStart> alignment_start(const ImageMetaData& meta, std::uint32_t width,
                                   std::uint32_t height, const ViewpointOverrides& overrides);

struct AlignedPhoto {
    std::uint32_t width = 0, height = 0; // the upright photo's own size
    ImageMetaData meta;
    AlignStart start;
    TerrainEye eye;
    // The view (rectilinear, scale in pixels of the full photo) when `result.confident`;
    // otherwise `result.message` says why there is none.
    AlignResult result;
};

// Decodes the JPEG `bytes` reduced to about REDUCED_SIDE pixels on the longer side, upright, and
// aligns it over `tiles`. Errors: the decoder's, and a photo without a position.
Result<AlignedPhoto> align_photo_file(ByteView bytes, TileCache& tiles,
                                      const ViewpointOverrides& overrides);

// The same over pixels already decoded (whole or reduced) and the photo's metadata.
Result<AlignedPhoto> align_photo_pixels(const PhotoPixels& pixels, const ImageMetaData& meta,
                                        TileCache& tiles, const ViewpointOverrides& overrides);

// The message for a photo with no position and none typed.
inline constexpr const char* NO_POSITION =
    "the photo has no GPS position: give the viewpoint with --lat and --lon";

} // namespace tarnik
