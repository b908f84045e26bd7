#pragma once
// Taking the result away: the annotated photo, the list of its peaks and a link to its view. The
// browser draws, encodes, offers downloads and writes the clipboard; these steps name the files,
// choose what goes into them and word what the page says afterwards.

#include "core/panorama.hpp"
#include "core/result.hpp"
#include "interface/logic/page_state.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

inline constexpr const char* NOTHING_TO_EXPORT = "No image loaded: open a photo to export it.";
inline constexpr const char* LINK_COPIED = "Link copied to the clipboard.";
inline constexpr const char* COPY_BY_HAND =
    "The browser did not let the page use the clipboard: copy the link below.";

// What a file name may hold: `name` with its last extension taken off, every character that is
// not safe in file names on common systems (/ \ : * ? " < > |, control characters) as "_", white
// space and dots trimmed from both ends, and at most 200 bytes (whole UTF-8 characters); "photo"
// when nothing is left.
std::string safe_file_stem(std::string_view name);

// "IMG_1234.JPG" → "IMG_1234-annotated.jpg" (or ".png"), "IMG_1234-peaks.csv",
// "IMG_1234-peaks.geojson".
std::string annotated_file_name(std::string_view photo_name, ImageFormat format);
std::string peak_list_file_name(std::string_view photo_name, ListFormat format);

// The target sizes an export of a w × h photo in `format` tries, largest first, as scales of the
// photo: the whole photo (a JPEG at most 65,500 pixels a side), then the largest whose width fits
// the canvas limits of common browsers (65,535, 32,767, 16,384 or 4,096 pixels a side) where that
// is smaller, then four halvings of the last. Each is strictly smaller than the one before. The
// image is drawn in bands of the target's width (export_band_rows high), so the browsers' limits
// on a canvas's area never bind.
std::vector<double> export_scales(std::uint32_t w, std::uint32_t h, ImageFormat format);

// Rows of a band of an export `target_w` pixels wide: whole rows of the encoder's blocks (16
// rows with chroma halved), up to 256, as many as stay within 4 MiB of RGBA pixels where a
// block row does, so that neither the band's canvas nor its copy for the encoder is large.
int export_band_rows(int target_w);

// JPEG stores at most this many pixels a side.
inline constexpr std::uint32_t JPEG_MAX_SIDE = 65500;

// A file to offer: its bytes, name and type, or, when `error` is set, what to say instead.
struct ExportFile {
    Bytes bytes;
    std::string file_name;
    std::string mime_type;
    std::string error;
    std::size_t peaks = 0; // rows of a peak list
};

// The peak list of the current view in `format`: the peaks the canvas shows as dots (hidden ones
// only with "Show hidden peaks"), positions in the photo's pixels.
ExportFile export_peak_list(const PageState& state, const Panorama& panorama, ListFormat format);

// What an image export takes from the state when it starts, kept while the browser draws and
// encodes (another photo may be opened, or the view turned, meanwhile): the photo, the view
// comment of the view drawn, and the format. No photo: `photo` is null.
struct ImageExport {
    std::shared_ptr<const PhotoFile> photo;
    std::string comment;
    ImageFormat format = ImageFormat::jpeg;
};
ImageExport start_image_export(const PageState& state, const Panorama& panorama);

// The annotated photo's final bytes: `encoded` (the JPEG of the drawn target) with the photo's
// metadata (carry_jpeg_metadata, less the photo's ICC profile: the browser's canvas holds the
// pixels in sRGB, which a JPEG without a profile is taken to be; none from a photo that is not a
// JPEG) and the view comment; a PNG is offered as encoded.
ExportFile finish_image_export(const ImageExport& job, Bytes encoded);

// Offers the largest target that works: the photo is larger than the browser can export whole,
// or, when the target's longer side is JPEG_MAX_SIDE in a JPEG export, than a JPEG can be.
PageState export_too_large(PageState state, std::uint32_t target_w, std::uint32_t target_h);

// The export's line after the browser offered the file (or failed to).
PageState export_offered(PageState state, const ExportFile& file, const Status& download,
                         bool no_peaks_drawn);

// The export's line for a failure before anything was offered.
PageState export_failed(PageState state, const std::string& message);

// After the clipboard was asked to take `link`: copied, or the link shown to copy by hand.
PageState link_offered(PageState state, const std::string& link, const Status& copied);

} // namespace tarnik
