#pragma once
// The control panel on the left and the controls that float over the canvas: pure render
// functions of the page state and the application's handlers.

#include "interface/browser/dom.hpp"
#include "interface/logic/page_state.hpp"

namespace tarnik::web {

struct PanelHandlers {
    Handler hide_controls;
    Handler show_controls;
    Handler open_image;
    Handler image_chosen;
    Handler fit_to_window;
    Handler save_image;
    Handler open_db;
    Handler db_chosen;
    Handler zoom_in;
    Handler zoom_out;
    ElementRef* image_input = nullptr;
    ElementRef* db_input = nullptr;
};

VNode render_panel(const PageState& state, const PanelHandlers& handlers);

// The show-controls button (while the panel is hidden) and the status overlay, which stand
// before the canvas in the canvas area.
std::vector<VNode> render_canvas_overlays(const PageState& state, const PanelHandlers& handlers);

// The zoom buttons over the canvas (with a photo).
VNode render_zoom_control(const PanelHandlers& handlers);

} // namespace tarnik::web
