#pragma once
// Bringing a photo into the page and writing the view back into it: the model's side of the
// load and save steps. Reading and decoding happen in the browser; these functions get their
// results.

#include "core/panorama.hpp"
#include "core/profile.hpp"
#include "interface/logic/page_state.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace tarnik {

inline constexpr const char* DROPPED_NOT_A_FILE = "Dropped item was not a file.";

// A photo that the browser decoded: its file, the upright size of its bitmap, and what the page
// needs around it.
struct DecodedPhoto {
    std::shared_ptr<const PhotoFile> file;
    std::uint32_t width = 0; // pixels, after the photo's own orientation is applied
    std::uint32_t height = 0;
    double window_width = 0;     // the window's innerWidth, CSS pixels (NaN when unknown)
    ProfileList stored_profiles; // the distortion profiles saved in this browser
    CanvasBox box;               // the canvas box the photo is fitted into
};

// Whether the photo's metadata place the camera (a latitude and a longitude).
bool has_position(const ImageMetaData& meta);

// The load step after a successful decode: reads and applies the metadata, the URL overrides and
// a stored distortion profile for the camera, refreshes the controls, resets the per-photo state
// (markers, fit line, Find Peak panel, untouched view), names the photo in the status line and
// fits it to the box. The clock offset starts as the photo's own (OffsetTimeOriginal), if any.
PageState open_photo(PageState state, Panorama& panorama, const DecodedPhoto& photo);

// A photo that could not be read or decoded: only the status line changes.
PageState photo_failed(PageState state, const std::string& message);

// What Save produces: the bytes to offer for download and their file name, or, when `error`
// is set, the status line to show instead.
struct SavedPhoto {
    Bytes bytes;
    std::string file_name;
    std::string mime_type = "image/jpeg";
    std::string error;
};

// The photo's original bytes with the current view written into their comment segment.
SavedPhoto save_photo(const PageState& state, const Panorama& panorama);

// "IMG_1234.JPG" → "IMG_1234-tarnik.jpg".
std::string saved_file_name(const std::string& photo_name);

// The status line after the browser's download: "Saved NAME (browser download)." or
// "Download failed: ERROR".
PageState photo_saved(PageState state, const std::string& file_name, const Status& download);

} // namespace tarnik
