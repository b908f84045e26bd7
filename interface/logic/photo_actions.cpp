/*
 * Turns a decoded photo into a fitted view, and writes the view back into a saved copy. open_photo
 * applies its sources in a fixed order, each later one overwriting the earlier: the image's
 * metadata, then the URL overrides, then a stored profile for the camera, then a link's
 * distortion. It then refreshes the controls and clears the per-photo state. save_photo,
 * saved_file_name and photo_saved go the other way: the view comment put into the original JPEG
 * bytes, a derived file name, and the status after the browser's download.
 */
#include "interface/logic/photo_actions.hpp"

#include "core/numbers.hpp"
#include "core/timestamps.hpp"
#include "interface/logic/profiles.hpp"
#include "interface/logic/view_lists.hpp"
#include "interface/logic/view_math.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

// Windows narrower than this give the photo the whole width.
constexpr double NARROW_WINDOW = 900;

// Each override that is set is converted from degrees to radians and followed by the narrowest
// update it needs. Position and projection share one set_projection call, which recomputes
// everything, so they come first. The later fields only refresh the visible mountains or the
// coordinates.
void apply_overrides(Panorama& panorama, const Overrides& overrides, std::uint32_t width,
                     std::uint32_t height) {
    if (overrides.lat || overrides.lon || overrides.height || overrides.proj) {
        if (overrides.lat) panorama.view_lat = *overrides.lat * RAD_PER_DEG;
        if (overrides.lon) panorama.view_lon = *overrides.lon * RAD_PER_DEG;
        if (overrides.height) panorama.view_height = *overrides.height;
        ProjectionType type = panorama.projection_type;
        if (overrides.proj)
            type = *overrides.proj == 1 ? ProjectionType::Cylindrical : ProjectionType::Rectilinear;
        // Recomputes everything from the new viewpoint once.
        set_projection(panorama, type);
    }
    if (overrides.az) {
        panorama.params.c_view = *overrides.az * RAD_PER_DEG;
        update_visible_mountains(panorama);
    }
    if (overrides.pitch) {
        panorama.params.c_pitch = *overrides.pitch * RAD_PER_DEG;
        update_coordinates(panorama);
    }
    if (overrides.roll) {
        panorama.params.c_roll = *overrides.roll * RAD_PER_DEG;
        update_coordinates(panorama);
    }
    if (overrides.focal) {
        // The focal length is converted with the photo's longer side.
        panorama.params.scale = scale_from_focal(*overrides.focal, std::max(width, height));
        update_coordinates(panorama);
    }
    if (overrides.vis) {
        // The override is the slider's value, turned into a ratio and clamped to [0.01, 0.1]. For
        // example, vis 0.05 gives 0.06, and vis 0.2 gives −0.09, which is clamped to 0.01.
        panorama.height_dist_ratio = std::clamp(0.11 - *overrides.vis, 0.01, 0.1);
        update_close_mountains(panorama);
    }
}

// The status tail names the image's own view first, then an EXIF position; only these two count
// the visible peaks.
std::string where_the_view_came_from(const ImageMetaData& meta, bool view_from_image,
                                     const Panorama& panorama) {
    std::string peaks = counted(panorama.visible.size(), "peak", "peaks") + " visible";
    if (view_from_image) return "viewpoint from image · " + peaks;
    // A phone photo carries its position (and often its direction) but never pitch and roll.
    if (has_position(meta)) return "viewpoint from EXIF GPS · " + peaks;
    return "no tarnik/EXIF viewpoint in this image";
}

} // namespace

bool has_position(const ImageMetaData& meta) {
    return std::isfinite(meta.latitude) && std::isfinite(meta.longitude);
}

PageState open_photo(PageState state, Panorama& panorama, const DecodedPhoto& photo) {
    const std::uint32_t w = photo.width, h = photo.height;
    // A NaN width compares false here, so the sidebar is left as it was.
    if (photo.window_width < NARROW_WINDOW) state.sidebar_open = false;

    ImageMetaData meta;
    load_image_from_bytes(meta, photo.file->bytes);
    bool view_from_image = apply_image_metadata(panorama, meta, w, h);
    apply_overrides(panorama, state.overrides, w, h);

    // The photo's half view angle bounds the visibility pass that follows.
    panorama.max_view_angle = photo_half_view_angle(panorama, w);
    // auto_visibility recomputes the visible hills under the new bound; an override does not.
    if (state.overrides.vis) {
        update_visible_mountains(panorama);
    } else {
        auto_visibility(panorama);
    }

    state.image_file = photo.file;
    state.metadata = meta;
    // An offset that is not finite leaves the field empty.
    state.clock_offset =
        std::isfinite(meta.capture_offset) ? format_utc_offset(meta.capture_offset) : "";

    std::optional<std::string> camera;
    // A profile name needs both make and model; without them the field is cleared and no profile
    // is applied.
    if (meta.make && meta.model) camera = profile_name(*meta.make, *meta.model, meta.focal_length);
    state.profile_entry = camera.value_or("");
    state.profile_names = profile_names(photo.stored_profiles);
    // A stored profile of this camera wins over the distortion a view comment carried.
    if (camera) apply_profile(photo.stored_profiles, *camera, panorama);
    // A link's distortion wins over both: it is the view the link was made of.
    if (state.overrides.k0 && state.overrides.k1) {
        // This applies only when both k0 and k1 came with the link; a missing x0 becomes 0.
        panorama.params.k0 = *state.overrides.k0;
        panorama.params.k1 = *state.overrides.k1;
        panorama.params.x0 = state.overrides.x0.value_or(0);
        update_coordinates(panorama);
    }

    // The label size is not part of the photo, so the control keeps its current value.
    state.params = ui_params_from(panorama, w, state.params.label_size);
    state.projection_index = panorama.projection_type == ProjectionType::Cylindrical ? 1 : 0;
    // The next settle step measures the new photo's field of view afresh.
    panorama.max_view_angle = -1;

    state.image_w = w;
    state.image_h = h;
    state.status = photo.file->name + " — " + std::to_string(w) + "×" + std::to_string(h) +
                   " px · " + where_the_view_came_from(meta, view_from_image, panorama);

    state.markers.clear();
    state.fit_info.clear();
    state.find_peak.reset();
    state.hover.reset();
    state.view_touched = false;
    state.photo_id += 1;
    // When fit_to_window gives nothing, the previous view stays.
    if (auto fitted = fit_to_window(photo.box.w, photo.box.h, w, h)) state.view = *fitted;
    return state;
}

PageState photo_failed(PageState state, const std::string& message) {
    state.status = message;
    return state;
}

std::string saved_file_name(const std::string& photo_name) {
    // Without a dot, rfind gives npos and substr keeps the whole name, so "IMG" becomes
    // "IMG-tarnik.jpg".
    std::size_t dot = photo_name.rfind('.');
    return photo_name.substr(0, dot) + "-tarnik.jpg";
}

SavedPhoto save_photo(const PageState& state, const Panorama& panorama) {
    SavedPhoto saved;
    if (!state.image_file) {
        saved.error = "No image loaded.";
        return saved;
    }
    // The comment records the stored upright size. Insertion fails for bytes that are not a JPEG,
    // which the error text points out.
    Result<Bytes> bytes = insert_jpeg_comment(state.image_file->bytes,
                                              view_comment(panorama, state.image_w, state.image_h));
    if (!bytes) {
        saved.error = "Save failed: " + bytes.error() + " (input must be JPEG)";
        return saved;
    }
    saved.bytes = std::move(bytes.value());
    saved.file_name = saved_file_name(state.image_file->name);
    return saved;
}

PageState photo_saved(PageState state, const std::string& file_name, const Status& download) {
    state.status = download ? "Saved " + file_name + " (browser download)."
                            : "Download failed: " + download.error();
    return state;
}

} // namespace tarnik
