/*
 * Pure transitions on the page's view state: each function takes a PageState by value, changes
 * only the view, layout or sidebar fields and returns it. The gestures (pan_by, zoom_about and
 * what builds on it) set view_touched. fit_view leaves view_touched as it is, so a fitted view
 * keeps being refitted by canvas_resized on later size changes, while a view the user has moved
 * keeps its place.
 */
#include "interface/logic/view_actions.hpp"

#include "interface/logic/view_math.hpp"

namespace tarnik {

PageState pan_by(PageState state, double dx, double dy) {
    state.view_touched = true;
    state.view.pan_x += dx;
    state.view.pan_y += dy;
    return state;
}

PageState zoom_about(PageState state, double x, double y, double factor) {
    state.view_touched = true;
    state.view = zoom_at(state.view, factor, x, y);
    return state;
}

PageState pinch_by(PageState state, double x, double y, double factor, double dx, double dy) {
    // Zoom first, then shift. Adding the shift before zoom_at would scale it by the zoom ratio
    // along with the rest of the offset.
    state = zoom_about(std::move(state), x, y, factor);
    state.view.pan_x += dx;
    state.view.pan_y += dy;
    return state;
}

PageState zoom_by(PageState state, double factor, CanvasBox box) {
    return zoom_about(std::move(state), box.w / 2, box.h / 2, factor);
}

PageState fit_view(PageState state, CanvasBox box) {
    if (!state.has_photo()) return state;
    if (auto fitted = fit_to_window(box.w, box.h, state.image_w, state.image_h)) {
        state.view = *fitted;
    }
    return state;
}

PageState canvas_resized(PageState state, CanvasBox box) {
    state = window_resized(std::move(state));
    return state.view_touched ? state : fit_view(std::move(state), box);
}

PageState window_resized(PageState state) {
    state.layout_tick += 1;
    return state;
}

PageState show_controls(PageState state, bool open) {
    state.sidebar_open = open;
    return state;
}

} // namespace tarnik
