#pragma once
// The scene laid out over the photo itself rather than over the canvas: what an exported image
// draws, in the photo's own (upright) pixels. It is the canvas's scene (scene.hpp) built for a
// window exactly the size of the photo, with the layout done at PHOTO_LAYOUT_LABEL_SIZE and
// everything scaled so that the label text is PHOTO_LABEL_SHARE of the photo's height; dots,
// leaders, gaps and line widths grow with it, so the picture looks as it does on screen, only
// larger. Besides the scene comes one attribution line for the data drawn, in the bottom-left
// corner.
//
// Both the page (over a canvas) and the command line (with its own drawing library) play this
// plan; neither lays anything out by itself.

#include "core/panorama.hpp"
#include "interface/logic/page_state.hpp"
#include "interface/logic/scene.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnik {

// Label text height as a share of the target's height.
inline constexpr double PHOTO_LABEL_SHARE = 0.015;
// The label size (layout pixels) the layout rule runs at; the target scales it to the share above.
inline constexpr float PHOTO_LAYOUT_LABEL_SIZE = 12;
// The attribution line's text height as a share of the target's height, and its distance from
// the target's left and bottom edges as a share of the shorter side.
inline constexpr double ATTRIBUTION_SHARE = 0.011;
inline constexpr double ATTRIBUTION_MARGIN_SHARE = 0.012;
// The attribution never gets smaller than this many target pixels (tiny targets stay legible).
inline constexpr double ATTRIBUTION_MIN_SIZE = 9;
// The attribution's text and the backdrop that keeps it legible on any photo.
inline constexpr const char* ATTRIBUTION_TEXT = "rgba(255, 255, 255, 0.92)";
inline constexpr const char* ATTRIBUTION_BACKDROP = "rgba(0, 0, 0, 0.45)";

// Text of the attribution line's parts.
inline constexpr const char* SHIPPED_PEAKS_CREDIT =
    "Peaks: GeoNames (CC BY 4.0), OpenStreetMap contributors (ODbL)";
inline constexpr const char* DEFAULT_TERRAIN_CREDIT =
    "Terrain: Terrain Tiles (USGS, NOAA, Copernicus)";

// What the attribution credits: the peak list's own data, summits fetched from OpenStreetMap,
// and the terrain source whose tiles are in use (empty when none is).
struct Credits {
    bool shipped_peaks = true;
    bool fetched_peaks = false;
    std::string terrain_source; // an address template; the default one gets its full credit
};

// "Peaks: … · Terrain: …": the parts that apply, joined by " · "; empty when none does.
std::string attribution_line(const Credits& credits);

// What the page's lists hold for one photo, in its image frame (pixels from its centre).
struct PhotoSceneInput {
    std::uint32_t image_w = 0; // the upright photo's size, pixels
    std::uint32_t image_h = 0;
    // The target's pixels per photo pixel: 1 draws at the photo's size; less for a target that
    // must be smaller than the photo.
    double scale = 1;
    std::span<const DotView> dots;
    std::span<const MarkerView> markers;
    std::span<const TrackView> track;
    std::span<const SkylineView> skyline;
    bool show_labels = true;
    std::string attribution;
};

struct PhotoScene {
    // Backing pixels are the target's pixels, from its top-left corner; `scene.ratio` is target
    // pixels per layout pixel (what the canvas calls the device pixel ratio); the photo fills
    // the whole target.
    Scene scene;
    double label_px = 0; // label text size in target pixels (the size in `scene.font`)
    std::string attribution;
    std::string attribution_font;
    double attribution_px = 0; // its text size in target pixels
    Point attribution_at;      // left end of its alphabetic baseline, target pixels
};

// The target's size for a photo: w × h times `scale`, rounded, at least 1 × 1.
int target_size(std::uint32_t photo_size, double scale);

// The view frame the photo scene is laid out in: layout pixels are target pixels over the ratio.
ViewFrame photo_frame(const PhotoSceneInput& input);

// The scene over the target. `measure` gives a text's width at label_font(PHOTO_LAYOUT_LABEL_SIZE),
// in layout pixels, as for the canvas; NaN estimates it.
PhotoScene build_photo_scene(const PhotoSceneInput& input, const MeasureText& measure);

// The attribution's backdrop, target pixels: around its text of `text_width` target pixels (as
// measured at `attribution_font`), from a little left of its start to a little past its end and
// from above its capitals to below its descenders.
struct Rect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};
Rect attribution_backdrop(const PhotoScene& photo, double text_width);

// The lists of the page's current state as the canvas draws them (hidden peaks only with
// "Show hidden peaks", the track's strokes for the target's zoom), with the credits of what is
// in use, for a target `scale` times the photo's size. Call build_photo_scene with it; the
// spans point into `lists`, which must outlive the input.
struct PhotoLists {
    std::vector<DotView> dots;
    std::vector<MarkerView> markers;
    std::vector<TrackView> track;
    std::vector<SkylineView> skyline;
};
PhotoSceneInput photo_scene_input(const PageState& state, const Panorama& panorama, double scale,
                                  PhotoLists& lists);

// What the page's state credits: the peak list (unless a list of the user's own is loaded),
// fetched summits while they are in use, and the terrain source while terrain is in use.
Credits page_credits(const PageState& state);

} // namespace tarnik
