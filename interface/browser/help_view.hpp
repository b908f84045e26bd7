#pragma once
// What the page tells a newcomer: the first screen over the empty canvas (what to do, what
// tarnik does) and the overlay that lists the keyboard shortcuts.

#include "interface/browser/dom.hpp"

namespace tarnik::web {

inline constexpr const char* FIRST_SCREEN_DO = "Drop a mountain photo here, or choose Open image…";
inline constexpr const char* FIRST_SCREEN_WHAT =
    "tarnik names the summits in your photo and fits the camera's view to the peaks you mark.";

// Over the canvas while no photo is loaded; lets drops and clicks through to the page.
VNode render_first_screen();

// The shortcut list over the whole page; `close` is called for a click on its backdrop or on
// its Close button.
VNode render_help(const Handler& close);

} // namespace tarnik::web
