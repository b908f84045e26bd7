#pragma once
// The user's hold on the canvas view: pan, zoom (wheel, pinch, buttons), fit to window, size
// changes of the canvas and the control panel's hide and show buttons.

#include "interface/logic/page_state.hpp"

namespace tarnik {

// Drag: moves the photo by (dx, dy) screen pixels.
PageState pan_by(PageState state, double dx, double dy);

// Wheel: zooms by `factor` about the screen point (x, y).
PageState zoom_about(PageState state, double x, double y, double factor);

// One step of a two-finger gesture: zooms by `factor` about its centre (x, y), then moves by
// its shift (dx, dy).
PageState pinch_by(PageState state, double x, double y, double factor, double dx, double dy);

// The zoom buttons: zooms by `factor` about the centre of the canvas box.
PageState zoom_by(PageState state, double factor, CanvasBox box);

// "Fit to window": the whole photo centred in the box, as large as fits. Leaves the view
// untouched in the user's sense: later size changes fit again.
PageState fit_view(PageState state, CanvasBox box);

// The canvas or the window changed size: canvas and compass redraw, and an untouched view is
// fitted to the new box.
PageState canvas_resized(PageState state, CanvasBox box);

// The window changed size: everything laid out redraws.
PageState window_resized(PageState state);

PageState show_controls(PageState state, bool open);

} // namespace tarnik
