#pragma once
// What the control panel's controls and the compass do: each reported value stored in the page
// state and applied to the panorama with the narrowest recomputation.

#include "core/panorama.hpp"
#include "interface/logic/page_state.hpp"
#include "interface/logic/profiles.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tarnik {

inline constexpr const char* GPS_EXPECTED = "GPS: expected \"lat,lon\" like 47.676,13.32042";

// The number fields and sliders of the panel.
enum class Control {
    Latitude,   // degrees
    Longitude,  // degrees
    Height,     // metres
    Azimuth,    // degrees
    Focal,      // millimetres, 35 mm equivalent, converted with the photo's width
    Pitch,      // degrees
    Roll,       // degrees
    Visibility, // slider value; height_dist_ratio = 0.11 − value
    LabelSize,  // pixels
    TrackWidth, // metres
};

// A control reported `value`: it becomes the control's value and moves the panorama. Values are
// taken as they come (the widgets only report numbers); Focal changes the scale only once a
// photo gives a width.
PageState set_control(PageState state, Panorama& panorama, Control control, double value);

// The compass was dragged to `heading` degrees: the view turns, and the Azimuth control shows the
// heading brought into [0, 360).
PageState turn_to_heading(PageState state, Panorama& panorama, double heading);

struct LatLon {
    double lat = 0; // degrees
    double lon = 0; // degrees
};

// A pasted position: ";" and spaces separate like ",", pieces that are not numbers are skipped,
// and the first two numbers are taken when they are a latitude within ±90 and a longitude within
// ±180. Decimal commas therefore give no position (47,676 reads as two numbers).
std::optional<LatLon> parse_gps_paste(std::string_view text);

// The GPS paste field's committed text: a usable position moves the viewpoint (the height stays)
// and is confirmed in the status line; anything else shows GPS_EXPECTED and changes nothing.
PageState paste_gps(PageState state, Panorama& panorama, std::string_view text);

// Runs the fit again with the current markers (after a projection or distortion setting
// changed) and shows its outcome.
PageState refit(PageState state, Panorama& panorama);

// The projection select's chosen option: "1" is the cylindrical projection, anything else the
// rectilinear one. Re-fits, and bumps layout_tick so that canvas and compass redraw.
PageState choose_projection(PageState state, Panorama& panorama, std::string_view option);

// "Fit distortion (needs ≥ 4 markers)" ticked or cleared; re-fits.
PageState set_fit_distortion(PageState state, Panorama& panorama, bool on);

enum class DisplaySwitch { ShowHidden, ShowLabels };

PageState set_display(PageState state, DisplaySwitch which, bool on);

// Every keystroke in the profile name field; an edited name needs a fresh confirmation before
// it overwrites a stored profile.
PageState edit_profile_name(PageState state, std::string text);

// "Save": the panorama's distortion under the name in the field, asking first before an existing
// profile is overwritten.
PageState save_profile_pressed(PageState state, const Panorama& panorama,
                               const ProfileStorage& storage);

// "Load": the stored profile named by the field, trimmed.
PageState load_profile_pressed(PageState state, Panorama& panorama, const ProfileStorage& storage);

// A name chosen in the saved-profiles list goes into the field and is loaded as it is.
PageState choose_saved_profile(PageState state, Panorama& panorama, const ProfileStorage& storage,
                               std::string name);

// "3 markers · zoom 42 %".
std::string markers_zoom_hint(std::size_t markers, double zoom);

// The read-out of the Visibility slider: its range 0.01 … 0.1 as 0 … 100 %.
std::string visibility_readout(double visibility);

} // namespace tarnik
