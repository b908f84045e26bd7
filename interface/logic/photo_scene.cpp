/*
 * Builds what an exported photo draws over itself, along with its credit line. photo_scene_input
 * gathers the page's lists into PhotoLists and returns an input whose spans point into them.
 * build_photo_scene sizes the target with target_size and lays the scene out in photo_frame's
 * frame. It then places the attribution, whose measured text attribution_backdrop boxes.
 * page_credits and attribution_line turn the page state into the credit text.
 */
#include "interface/logic/photo_scene.hpp"

#include "core/numbers.hpp"
#include "interface/logic/online_peaks.hpp"
#include "interface/logic/online_source.hpp"
#include "interface/logic/terrain_actions.hpp"
#include "interface/logic/terrain_fetch.hpp"
#include "interface/logic/track_views.hpp"
#include "interface/logic/view_lists.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

// Shipped peaks take precedence: fetched summits are credited only when the page's own peak list
// is not in use.
std::string attribution_line(const Credits& credits) {
    std::vector<std::string> parts;
    if (credits.shipped_peaks) {
        parts.emplace_back(SHIPPED_PEAKS_CREDIT);
    } else if (credits.fetched_peaks) {
        parts.emplace_back(OSM_ATTRIBUTION);
    }
    if (!credits.terrain_source.empty()) {
        if (credits.terrain_source == DEFAULT_TERRAIN_SOURCE) {
            parts.emplace_back(DEFAULT_TERRAIN_CREDIT);
        } else {
            Result<UrlOrigin> origin = url_origin(credits.terrain_source);
            // A non-default source is named by its host, or by the whole template when url_origin
            // cannot parse it.
            parts.push_back("Terrain: " + (origin ? origin.value().host : credits.terrain_source));
        }
    }
    std::string line;
    for (const std::string& part : parts)
        line += (line.empty() ? "" : " · ") + part;
    return line;
}

int target_size(std::uint32_t photo_size, double scale) {
    // For example, 4000 px at scale 0.25 gives 1000, and 3 px at 0.1 rounds to 0 and becomes 1. A
    // NaN or infinite product also gives 1.
    double size = std::round(static_cast<double>(photo_size) * scale);
    return std::isfinite(size) ? static_cast<int>(std::max(size, 1.0)) : 1;
}

ViewFrame photo_frame(const PhotoSceneInput& input) {
    const double target_h = target_size(input.image_h, input.scale);
    // For example, with target_h 3000 the ratio is 0.015 × 3000 / 12 = 3.75, so 12-pixel layout
    // labels come out 45 target pixels high. The zoom at scale 1 is 1 / 3.75.
    const double ratio = PHOTO_LABEL_SHARE * target_h / PHOTO_LAYOUT_LABEL_SIZE;
    // Layout pixels per photo pixel: the target's scale over the ratio.
    return ViewFrame{ViewState{input.scale / ratio, 0, 0}, static_cast<double>(input.image_w),
                     static_cast<double>(input.image_h), ratio};
}

PhotoScene build_photo_scene(const PhotoSceneInput& input, const MeasureText& measure) {
    const ViewFrame frame = photo_frame(input);
    const int target_w = target_size(input.image_w, input.scale);
    const int target_h = target_size(input.image_h, input.scale);

    SceneInput scene_input;
    scene_input.frame = frame;
    // The layout box is the target in layout pixels, so the scene fills exactly the target once
    // multiplied back by the ratio.
    scene_input.box_w = target_w / frame.ratio;
    scene_input.box_h = target_h / frame.ratio;
    scene_input.has_photo = true;
    scene_input.dots = input.dots;
    scene_input.markers = input.markers;
    scene_input.track = input.track;
    scene_input.skyline = input.skyline;
    scene_input.label_size = PHOTO_LAYOUT_LABEL_SIZE;
    scene_input.show_labels = input.show_labels;

    PhotoScene photo;
    photo.scene = build_scene(scene_input, measure);
    // The box's division and multiplication by the ratio may round a pixel off the size.
    photo.scene.backing_w = target_w;
    photo.scene.backing_h = target_h;
    photo.scene.photo_w = target_w;
    photo.scene.photo_h = target_h;
    photo.label_px = PHOTO_LAYOUT_LABEL_SIZE * frame.ratio;

    photo.attribution = input.attribution;
    // For example, a target 3000 high gives 33 px, while one 500 high would give 5.5 and is raised
    // to 9.
    photo.attribution_px = std::max(ATTRIBUTION_SHARE * target_h, ATTRIBUTION_MIN_SIZE);
    photo.attribution_font = label_font(photo.attribution_px);
    const double margin = ATTRIBUTION_MARGIN_SHARE * std::min(target_w, target_h);
    // Descenders stay above the margin: a quarter of the size below the baseline.
    photo.attribution_at = Point{margin, target_h - margin - 0.25 * photo.attribution_px};
    return photo;
}

Rect attribution_backdrop(const PhotoScene& photo, double text_width) {
    const double size = photo.attribution_px, pad = 0.35 * size;
    const Point at = photo.attribution_at;
    // The box starts 1.1 sizes above the baseline and ends 0.6 of the size below it: the quarter
    // for descenders plus the pad.
    return Rect{at.x - pad, at.y - 1.1 * size, text_width + 2 * pad, 1.35 * size + pad};
}

Credits page_credits(const PageState& state) {
    Credits credits;
    credits.shipped_peaks = !state.peaks.own_list;
    credits.fetched_peaks = online_peaks_in_use(state);
    // Terrain is credited only when it is switched on and its tiles are present.
    if (state.terrain.use && state.terrain.tiles)
        credits.terrain_source = state.terrain.fetch.source;
    return credits;
}

PhotoSceneInput photo_scene_input(const PageState& state, const Panorama& panorama, double scale,
                                  PhotoLists& lists) {
    PhotoSceneInput input;
    input.image_w = state.image_w;
    input.image_h = state.image_h;
    input.scale = scale;
    // The target's zoom depends only on the image size and the scale, so it is known before the
    // track's stroke widths are built for it.
    const double zoom = photo_frame(input).view.zoom;
    lists.dots = build_dot_views(panorama, state.markers, state.show_hidden);
    lists.markers = build_marker_views(panorama, state.markers);
    lists.track = build_track_views(panorama, state.track_hills, state.track_width, zoom);
    lists.skyline = build_skyline_views(panorama, state.terrain);
    // These spans refer to the caller's lists, which is why `lists` must outlive the input.
    input.dots = lists.dots;
    input.markers = lists.markers;
    input.track = lists.track;
    input.skyline = lists.skyline;
    input.show_labels = state.show_labels;
    input.attribution = attribution_line(page_credits(state));
    return input;
}

} // namespace tarnik
