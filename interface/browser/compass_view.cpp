/*
 * Draws the compass strip and turns sideways drags on it into headings. render stores the data and
 * tick, declares a redraw effect keyed on the view parameters, heading, zoom and tick, and returns
 * the canvas node that this class's ref and pointer handlers are attached to. redraw runs from
 * that effect after the patch: it reads the width and theme colours once per layout tick, builds
 * the drawing, resizes the backing store when needed and replays the drawing through play. A press
 * captures the pointer and records where the drag began; moves report headings computed from that
 * origin; a release or cancel ends the drag and calls onrelease.
 */
#include "interface/browser/compass_view.hpp"

#include "interface/browser/bridge.hpp"
#include "interface/browser/js.hpp"

#include <cmath>

namespace tarnik::web {

namespace {

// The colour of accented labels and the pointer; it is fixed and not read from the theme.
constexpr const char* ACCENT = "rgb(255, 102, 64)";

// Each segment is its own path, so it is stroked in whatever strokeStyle was set just before the
// call.
void line(const val& ctx, double x0, double y0, double x1, double y1) {
    ctx.call<void>("beginPath");
    ctx.call<void>("moveTo", x0, y0);
    ctx.call<void>("lineTo", x1, y1);
    ctx.call<void>("stroke");
}

// Paints in CSS pixels, scaled by the drawing's ratio onto the backing store: with ratio 2, a
// strip 300 CSS pixels wide fills 600 backing pixels.
void play(val ctx, const CompassDrawing& drawing, const std::string& foreground,
          const std::string& background, const std::string& divider) {
    const double w = drawing.width;

    // setTransform replaces any earlier transform rather than composing with it, so repeated
    // redraws do not compound the scale.
    ctx.call<void>("setTransform", drawing.ratio, 0, 0, drawing.ratio, 0, 0);
    ctx.set("fillStyle", background);
    ctx.call<void>("fillRect", 0, 0, w, COMPASS_HEIGHT);
    ctx.set("lineWidth", 1);
    ctx.set("strokeStyle", divider);
    line(ctx, 0, COMPASS_DIVIDER_Y, w, COMPASS_DIVIDER_Y);

    ctx.set("strokeStyle", foreground);
    line(ctx, 0, COMPASS_BASELINE_Y, w, COMPASS_BASELINE_Y);
    // All ticks go into one path and are stroked with a single call.
    ctx.call<void>("beginPath");
    for (const CompassTick& tick : drawing.ticks) {
        ctx.call<void>("moveTo", tick.x, COMPASS_TICK_BOTTOM);
        ctx.call<void>("lineTo", tick.x, tick.top);
    }
    ctx.call<void>("stroke");

    ctx.set("font", COMPASS_FONT);
    ctx.set("textAlign", "center");
    for (const CompassLabel& label : drawing.labels) {
        // fillStyle is set for every label because accented and plain labels can alternate.
        ctx.set("fillStyle", label.accent ? ACCENT : foreground);
        ctx.call<void>("fillText", label.text, label.x, COMPASS_LABEL_Y);
    }

    const double x = drawing.pointer_x;
    // The heading text is drawn to the right of its x, so the centring used for the labels is
    // undone here.
    ctx.set("textAlign", "start");
    ctx.set("fillStyle", ACCENT);
    ctx.set("strokeStyle", ACCENT);
    ctx.call<void>("beginPath");
    ctx.call<void>("moveTo", x - COMPASS_POINTER_HALF_WIDTH, COMPASS_POINTER_TOP);
    ctx.call<void>("lineTo", x + COMPASS_POINTER_HALF_WIDTH, COMPASS_POINTER_TOP);
    ctx.call<void>("lineTo", x, COMPASS_POINTER_TIP);
    ctx.call<void>("closePath");
    ctx.call<void>("fill");
    // This line uses drawing.pointer_line_x rather than the triangle's x; both values come from
    // build_compass.
    line(ctx, drawing.pointer_line_x, COMPASS_POINTER_TIP, drawing.pointer_line_x,
         COMPASS_TICK_BOTTOM);
    ctx.call<void>("fillText", drawing.heading_text, x + COMPASS_HEADING_DX, COMPASS_HEADING_Y);
}

} // namespace

CompassView::CompassView(Root& root, std::function<void(double)> onchange,
                         std::function<void()> onrelease)
    : root_(root), onchange_(std::move(onchange)), onrelease_(std::move(onrelease)) {
    // Capturing the pointer keeps its moves and its release coming to this canvas after it leaves
    // the strip.
    on_pointer_down_ = make_handler([this](val event) {
        event.call<void>("preventDefault");
        int pointer = event["pointerId"].as<int>();
        if (canvas_.present()) try_call(canvas_.element, "setPointerCapture", {val(pointer)});
        // Moves compute each heading from this press origin, not from the previous move, so
        // rounding does not accumulate over a long drag.
        drag_ = Drag{strip_x(event), data_.heading};
    });
    on_pointer_move_ = make_handler([this](val event) {
        // Moves without a press, such as hovering, report nothing.
        if (!drag_) return;
        onchange_(compass_drag_heading(data_, drag_->press_x, drag_->heading, strip_x(event)));
    });
    // Up and cancel share this handler; without a drag under way, onrelease is not called.
    on_pointer_end_ = make_handler([this](val event) {
        if (!drag_) return;
        drag_.reset();
        onrelease_();
        if (canvas_.present()) {
            try_call(canvas_.element, "releasePointerCapture", {event["pointerId"]});
        }
    });
}

// Returns clientX measured from the canvas's left edge, or clientX unchanged while the canvas is
// not mounted.
double CompassView::strip_x(const val& event) const {
    double client_x = event["clientX"].as<double>();
    if (!canvas_.present()) return client_x;
    return client_x - canvas_.element.call<val>("getBoundingClientRect")["left"].as<double>();
}

VNode CompassView::render(const CompassData& data, std::uint32_t tick) {
    data_ = data;
    tick_ = tick;
    const ViewParams& p = data.params;
    // The effect runs again only when one of these inputs differs from the previous render's; the
    // tick is included so a layout change redraws even when the data stayed the same.
    root_.effect("compass redraw",
                 {p.c_view, p.scale, p.c_pitch, p.c_roll, p.k0, p.k1, p.x0, data.heading, data.zoom,
                  data.center_x, data.max_view_angle, data.cylindrical,
                  static_cast<std::int64_t>(tick)},
                 [this] {
                     redraw();
                     return Cleanup{};
                 });
    return h("canvas")
        .cls("compass")
        .key("compass")
        .attr("style", "height: " + std::to_string(static_cast<int>(COMPASS_HEIGHT)) + "px")
        // The heading drawn at the pointer, for screen readers.
        .attr("role", "img")
        .attr("aria-label", "Compass, heading " + compass_heading_text(data.heading))
        .ref(canvas_)
        .on("pointerdown", on_pointer_down_)
        .on("pointermove", on_pointer_move_)
        .on("pointerup", on_pointer_end_)
        .on("pointercancel", on_pointer_end_);
}

// Does nothing when the canvas is not mounted or has no 2D context.
void CompassView::redraw() {
    if (!canvas_.present()) return;
    val canvas = canvas_.element;
    std::optional<val> ctx = ctx2d(canvas);
    if (!ctx) return;
    // A change of theme moves the layout tick too.
    const Look& look = look_.get(tick_, [&] {
        return Look{canvas["clientWidth"].as<double>(),
                    css_var("--compass-fg", "rgb(217, 217, 217)"),
                    css_var("--compass-bg", "rgb(41, 41, 41)"),
                    css_var("--compass-divider", "rgb(82, 82, 82)")};
    });
    // A devicePixelRatio that is not a number falls back to 1.
    val ratio = val::global("window")["devicePixelRatio"];
    CompassDrawing drawing =
        build_compass(data_, look.width, ratio.isNumber() ? ratio.as<double>() : 1);
    // Setting width or height clears the canvas and its context state, so each is set only when it
    // actually changes.
    if (canvas["width"].as<int>() != drawing.backing_w) canvas.set("width", drawing.backing_w);
    if (canvas["height"].as<int>() != drawing.backing_h) canvas.set("height", drawing.backing_h);
    play(*ctx, drawing, look.foreground, look.background, look.divider);
}

} // namespace tarnik::web
