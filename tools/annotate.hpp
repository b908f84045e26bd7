#pragma once
// A photo with what the page's canvas draws over it, at its full size and upright: the dots, the
// labels with their leaders, the terrain's skyline and an attribution line, laid out by the
// page's own photo scene and drawn with Cairo and Pango; written as a JPEG that keeps the
// original's metadata, so that it opens with the same view.

#include "core/hill.hpp"
#include "core/panorama.hpp"
#include "core/result.hpp"
#include "core/terrain.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarnik {

// What every photo of one run shares. Read-only while photos are annotated, so that several
// threads may use one.
struct AnnotateSettings {
    // A panorama holding the peak list (load_data_from_bytes); each photo works on its own copy.
    const Panorama* peaks = nullptr;
    bool shipped_peaks = true; // the peak list is the shipped one, whose sources are credited
    // Elevation tiles: the skyline is drawn and peaks behind terrain count as hidden. Each photo
    // reads them through a cache of its own.
    std::optional<TileSource> terrain;
    std::string terrain_credit; // named after "Terrain: " in the attribution
    bool show_hidden = false;   // also draw the peaks that nearer ones or terrain hide
    bool align = false;         // align the view to the terrain first (needs `terrain`)
    int quality = 92;           // JPEG quality
};

struct AnnotatedPhoto {
    Bytes jpeg;
    std::uint32_t width = 0; // upright pixels
    std::uint32_t height = 0;
    std::size_t peaks = 0;          // peaks drawn on the photo
    std::vector<std::string> notes; // what the user should know, one sentence each
};

// The photo `bytes` (a JPEG) annotated. The view is the one the page would show for it: its view
// comment, else its EXIF position, direction and focal length; with `align`, the one the
// alignment to the terrain finds, which is then written as the file's view comment. Errors: "not
// a JPEG file" and the decoder's others, "the photo has no GPS position and no view comment",
// "the photo gives no direction (...)", and with `align` the alignment's ("the view could not be
// aligned: ..."). A photo without visible peaks is still drawn, with a note saying so.
Result<AnnotatedPhoto> annotate_photo(ByteView bytes, const AnnotateSettings& settings);

// Runs `work(i)` for every i below `count` on `jobs` threads (the caller's among them), each
// taking the next i when done with one: photos of one folder, one per core.
void for_each_parallel(std::size_t count, std::size_t jobs,
                       const std::function<void(std::size_t)>& work);

} // namespace tarnik
