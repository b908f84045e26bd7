/*
 * Side-panel actions take a PageState by value and return the next one, while changing the
 * Panorama in place. Each control writes its value to the state's UiParams and, converted to
 * radians where it is an angle, to the panorama, then calls the panorama update for that quantity.
 * Other actions parse a pasted GPS position, switch the projection or distortion fitting and then
 * refit to the current markers, toggle display switches, and save or load named profiles through
 * ProfileStorage. The overwrite confirmation stays armed only while the name it was asked for is
 * still in the field. The last two functions format readout text.
 */
#include "interface/logic/panel_actions.hpp"

#include "core/metadata.hpp"
#include "core/numbers.hpp"
#include "interface/logic/marker_actions.hpp"

#include <cmath>
#include <vector>

namespace tarnik {

PageState set_control(PageState state, Panorama& panorama, Control control, double value) {
    UiParams& params = state.params;
    // Viewpoint changes call update_angles, azimuth calls update_visible_mountains, focal, pitch
    // and roll call update_coordinates, and visibility calls update_close_mountains. Label size
    // and track width change only the state.
    switch (control) {
    case Control::Latitude:
        params.latitude = value;
        panorama.view_lat = value * RAD_PER_DEG;
        update_angles(panorama);
        break;
    case Control::Longitude:
        params.longitude = value;
        panorama.view_lon = value * RAD_PER_DEG;
        update_angles(panorama);
        break;
    case Control::Height:
        params.height = value;
        panorama.view_height = value;
        update_angles(panorama);
        break;
    case Control::Azimuth:
        params.azimuth = value;
        panorama.params.c_view = value * RAD_PER_DEG;
        update_visible_mountains(panorama);
        break;
    case Control::Focal:
        params.focal_35mm = value;
        // The scale needs the photo's width, so before a photo is decoded only the control's value
        // is kept.
        if (state.image_w != 0) {
            panorama.params.scale = scale_from_focal(value, state.image_w);
            update_coordinates(panorama);
        }
        break;
    case Control::Pitch:
        params.pitch = value;
        panorama.params.c_pitch = value * RAD_PER_DEG;
        update_coordinates(panorama);
        break;
    case Control::Roll:
        params.roll = value;
        panorama.params.c_roll = value * RAD_PER_DEG;
        update_coordinates(panorama);
        break;
    case Control::Visibility:
        params.visibility = value;
        // The slider maps inversely: 0.01 gives a ratio of 0.10, and 0.10 gives 0.01.
        panorama.height_dist_ratio = 0.11 - value;
        update_close_mountains(panorama);
        break;
    case Control::LabelSize:
        params.label_size = static_cast<float>(value);
        break;
    case Control::TrackWidth:
        state.track_width = value;
        break;
    }
    return state;
}

PageState turn_to_heading(PageState state, Panorama& panorama, double heading) {
    state = set_control(std::move(state), panorama, Control::Azimuth, heading);
    // The panorama keeps the heading as given. Only the control's azimuth is wrapped into [0,
    // 360): -30 gives 330, and 370 gives 10.
    double wrapped = std::fmod(heading, 360.0);
    state.params.azimuth = wrapped < 0 ? wrapped + 360.0 : wrapped;
    return state;
}

std::optional<LatLon> parse_gps_paste(std::string_view text) {
    std::vector<double> numbers;
    std::size_t start = 0;
    // The text is split at commas, semicolons and spaces, and pieces that do not parse are
    // skipped. In "46.5, 7.9" the empty piece between ',' and ' ' drops out. Reading stops after
    // two numbers.
    while (start <= text.size() && numbers.size() < 2) {
        std::size_t end = text.find_first_of(",; ", start);
        if (end == std::string_view::npos) end = text.size();
        if (auto number = parse_decimal(trim(text.substr(start, end - start))))
            numbers.push_back(*number);
        start = end + 1;
    }
    // The negated comparisons also reject NaN. "95 10" fails because the latitude exceeds 90.
    if (numbers.size() < 2 || !(std::abs(numbers[0]) <= 90) || !(std::abs(numbers[1]) <= 180))
        return std::nullopt;
    return LatLon{numbers[0], numbers[1]};
}

PageState paste_gps(PageState state, Panorama& panorama, std::string_view text) {
    std::optional<LatLon> position = parse_gps_paste(text);
    if (!position) {
        state.status = GPS_EXPECTED;
        return state;
    }
    // Only the viewpoint moves. The markers are not refitted here.
    panorama.view_lat = position->lat * RAD_PER_DEG;
    panorama.view_lon = position->lon * RAD_PER_DEG;
    update_angles(panorama);
    state.params.latitude = position->lat;
    state.params.longitude = position->lon;
    state.status = "Viewpoint: " + fixed(position->lat, 5) + ", " + fixed(position->lon, 5);
    return state;
}

PageState refit(PageState state, Panorama& panorama) {
    // The markers are copied because the state is moved into fit_to_markers.
    std::vector<Marker> markers = state.markers;
    return fit_to_markers(std::move(state), panorama, std::move(markers));
}

PageState choose_projection(PageState state, Panorama& panorama, std::string_view option) {
    // Any option other than "1" selects rectilinear.
    bool cylindrical = option == "1";
    state.projection_index = cylindrical ? 1 : 0;
    set_projection(panorama,
                   cylindrical ? ProjectionType::Cylindrical : ProjectionType::Rectilinear);
    state = refit(std::move(state), panorama);
    // The tick is raised after the refit so that canvas and compass redraw with the new
    // projection.
    state.layout_tick += 1;
    return state;
}

PageState set_fit_distortion(PageState state, Panorama& panorama, bool on) {
    state.fit_distortion = on;
    return refit(std::move(state), panorama);
}

PageState set_display(PageState state, DisplaySwitch which, bool on) {
    (which == DisplaySwitch::ShowHidden ? state.show_hidden : state.show_labels) = on;
    return state;
}

PageState edit_profile_name(PageState state, std::string text) {
    state.profile_entry = std::move(text);
    // A changed name needs a new confirmation before an existing profile is overwritten.
    state.overwrite_armed = false;
    return state;
}

PageState save_profile_pressed(PageState state, const Panorama& panorama,
                               const ProfileStorage& storage) {
    ProfileOutcome outcome =
        save_profile(state.profile_entry, panorama, storage, state.overwrite_armed);
    state.status = std::move(outcome.status);
    state.overwrite_armed = outcome.overwrite_armed;
    // The list of names is replaced only when the outcome carries one.
    if (outcome.profile_names) state.profile_names = std::move(*outcome.profile_names);
    return state;
}

PageState load_profile_pressed(PageState state, Panorama& panorama, const ProfileStorage& storage) {
    // The name is trimmed with trim_unicode before the lookup. The overwrite confirmation is left
    // as it is.
    state.status = load_profile(trim_unicode(state.profile_entry), panorama, storage);
    return state;
}

PageState choose_saved_profile(PageState state, Panorama& panorama, const ProfileStorage& storage,
                               std::string name) {
    // A pending overwrite confirmation was asked for the name in the field; another name needs
    // its own.
    if (name != trim_unicode(state.profile_entry)) state.overwrite_armed = false;
    state.status = load_profile(name, panorama, storage);
    // The field shows the chosen name after it was loaded, so a following Save targets it.
    state.profile_entry = std::move(name);
    return state;
}

std::string markers_zoom_hint(std::size_t markers, double zoom) {
    // Zoom is a factor shown as a rounded percentage: 1.234 gives "123 %".
    return counted(markers, "marker", "markers") + " · zoom " + fixed(std::round(zoom * 100), 0) +
           " %";
}

std::string visibility_readout(double visibility) {
    // The slider's range from 0.01 to 0.10 reads as 0 % to 100 %.
    return fixed((visibility - 0.01) / 0.09 * 100, 0) + " %";
}

} // namespace tarnik
