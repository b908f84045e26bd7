#pragma once
// The canvases that show the photo and what is projected onto it: the photo's layer, and above it
// the overlay that takes the input. They own nothing of the application: they draw the scene
// built from their properties whenever it changes, and turn pointer, wheel and context-menu input
// into the callbacks below.

#include "interface/browser/dom.hpp"
#include "interface/logic/gestures.hpp"
#include "interface/logic/scene.hpp"
#include "interface/logic/state.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarnik::web {

// Draws what goes over the photo onto a 2D context: the skyline, the track, the dots, the labels
// and the markers, at the scene's backing pixels and ratio.
void play_overlay(val ctx, const Scene& scene, const std::string& skyline_colour);

struct CanvasCallbacks {
    std::function<void(double dx, double dy)> on_pan;               // screen pixels
    std::function<void(double x, double y, double factor)> on_zoom; // screen point
    std::function<void(Point image)> on_click;
    std::function<void(std::size_t marker, double dx, double dy)> on_marker_move; // image pixels
    std::function<void()> on_marker_drop;
    std::function<void(Point image)> on_context_menu;
    std::function<void(Point image)> on_hover;
    std::function<void()> on_leave;
    std::function<void(double x, double y, double factor, double dx, double dy)> on_pinch;
};

struct CanvasProps {
    std::optional<val> image; // the decoded photo
    std::uint32_t photo_id = 0;
    ViewState view;
    double image_w = 0;
    double image_h = 0;
    std::vector<MarkerView> markers;
    std::vector<TrackView> track;
    std::vector<DotView> dots;
    std::vector<SkylineView> skyline;
    std::vector<SkylineView> photo_skyline; // found in the photo, while it is asked for
    std::uint32_t layout_tick = 0;
    float label_size = 12;
    bool show_labels = true;
};

class CanvasView {
  public:
    CanvasView(Root& root, ElementRef& canvas_ref, CanvasCallbacks callbacks);
    CanvasView(const CanvasView&) = delete;
    CanvasView& operator=(const CanvasView&) = delete;

    // The photo's canvas and the overlay canvas above it; declares their redraw effects.
    std::vector<VNode> render(CanvasProps props);

    // Escape: ends the gesture under way. Returns whether a marker was being dragged.
    bool cancel_drag() { return tarnik::cancel_drag(drag_); }

  private:
    struct Box {
        double width = 0, height = 0; // CSS pixels
    };

    SceneInput scene_input(const val& canvas, PerLayout<Box>& box) const;
    void redraw_photo();
    void redraw();
    ViewFrame frame() const;
    Point pointer_at(const val& event) const;
    void raise(const Gesture& gesture);

    Root& root_;
    ElementRef& canvas_ref_; // the overlay
    ElementRef photo_ref_;
    CanvasCallbacks callbacks_;
    CanvasProps props_;                // of the last render
    std::int64_t content_version_ = 0; // counts renders whose lists changed
    DragState drag_;
    std::unordered_map<std::string, double> text_widths_; // of the current label font
    std::string measured_font_;
    PerLayout<Box> photo_box_, overlay_box_;  // the canvases' sizes
    PerLayout<std::string> accent_;           // the skyline's colour
    PerLayout<std::string> photo_background_; // the canvas area's, around the photo
    std::optional<val> photo_ctx_;            // where the photo is drawn
    Handler on_pointer_down_, on_pointer_move_, on_pointer_up_, on_pointer_cancel_;
    Handler on_pointer_leave_, on_context_menu_, on_wheel_;
};

} // namespace tarnik::web
