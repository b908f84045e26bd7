#pragma once
// The fit driver that turns the user's markers into camera parameters.

#include "core/panorama.hpp"
#include "interface/logic/state.hpp"
#include "interface/logic/ui_params.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarnik {

// What a fit run reports back to the application.
struct FitOutcome {
    std::string error;                // empty unless the fit failed
    UiParams params;                  // the control values, updated after a successful fit
    std::string fit_info;             // the one-line fit report, empty when there is nothing to say
    std::vector<std::string> console; // diagnostic lines for the browser console
};

// Fits the panorama's camera to `markers` (in placement order, every hill index valid) and,
// on success, writes all seven view parameters into the panorama and recomputes the visible
// hills. On failure the panorama is untouched and `error` holds the message. `ui` is the current
// control state; `image_width` (pixels) turns the fitted scale into a 35 mm focal length;
// `fit_distortion` asks for k0, k1 and x0 too, which are fitted only with four or more markers
// and a projection that has distortion.
FitOutcome run_fit(Panorama& panorama, std::span<const Marker> markers, std::uint32_t image_width,
                   const UiParams& ui, bool fit_distortion);

} // namespace tarnik
