#include "interface/browser/canvas_view.hpp"

#include "interface/browser/bridge.hpp"
#include "interface/browser/js.hpp"

#include <cmath>

extern "C" {
void tarnik_js_fill_circles(emscripten::EM_VAL ctx, const double* centres, int count,
                            double radius);
void tarnik_js_trace_path(emscripten::EM_VAL ctx, const double* points, int count);
}

namespace tarnik::web {

namespace {

constexpr double WHEEL_BASE = 1.0015;
// The canvas area's background in the dark theme, should the style sheet's be unreadable.
constexpr const char* CANVAS_BACKGROUND_FALLBACK = "#101014";

void line(const val& ctx, Point from, Point to) {
    ctx.call<void>("moveTo", from.x, from.y);
    ctx.call<void>("lineTo", to.x, to.y);
}

// Fills a circle of `radius` around each of `count` centres from `centres` (x, y, x, y, …), each
// as its own path.
void fill_circles(const val& ctx, const double* centres, std::size_t count, double radius) {
    tarnik_js_fill_circles(ctx.as_handle(), centres, static_cast<int>(count), radius);
}

// Adds the vertices that `keep` accepts to the current path, in their order: a move to one that
// starts a run, a line to the others.
template <class Keep>
void trace_path(const val& ctx, const std::vector<SkylineVertex>& vertices, Keep keep) {
    std::vector<double> points;
    points.reserve(3 * vertices.size());
    for (const SkylineVertex& vertex : vertices)
        if (keep(vertex))
            points.insert(points.end(), {vertex.at.x, vertex.at.y, vertex.start ? 1.0 : 0.0});
    tarnik_js_trace_path(ctx.as_handle(), points.data(), static_cast<int>(points.size() / 3));
}

// Gives `canvas` (an element or an OffscreenCanvas) the scene's backing size; a change of size
// clears it.
void fit_backing(val canvas, const Scene& scene) {
    if (canvas["width"].as<int>() != scene.backing_w ||
        canvas["height"].as<int>() != scene.backing_h) {
        canvas.set("width", scene.backing_w);
        canvas.set("height", scene.backing_h);
    }
}

// Gives the canvas the scene's backing size and clears it.
void clear(val canvas, val ctx, const Scene& scene) {
    fit_backing(canvas, scene);
    ctx.call<void>("setTransform", 1, 0, 0, 1, 0, 0);
    ctx.call<void>("clearRect", 0, 0, scene.backing_w, scene.backing_h);
}

// A context of `kind` ("2d", "bitmaprenderer") of `target` (an element or an OffscreenCanvas)
// whose pixels are all opaque.
std::optional<val> opaque_context(const val& target, const char* kind) {
    val options = val::object();
    options.set("alpha", false);
    JsOutcome context = try_call(target, "getContext", {val(kind), options});
    if (!context.ok || context.value.isNull() || context.value.isUndefined()) return std::nullopt;
    return context.value;
}

} // namespace

void play_overlay(val ctx, const Scene& scene, const std::string& skyline_colour) {
    const double r = scene.ratio;
    if (!scene.skyline.empty()) {
        ctx.set("strokeStyle", skyline_colour);
        ctx.set("lineWidth", SKYLINE_WIDTH * r);
        ctx.set("lineJoin", "round");
        // Solid where the terrain along the ray is known, dashed where a cell is missing.
        for (bool unsure : {false, true}) {
            val dashes = val::array();
            if (unsure) {
                dashes.call<void>("push", 6 * r);
                dashes.call<void>("push", 5 * r);
            }
            ctx.call<void>("setLineDash", dashes);
            ctx.call<void>("beginPath");
            trace_path(ctx, scene.skyline,
                       [unsure](const SkylineVertex& vertex) { return vertex.unsure == unsure; });
            ctx.call<void>("stroke");
        }
        ctx.call<void>("setLineDash", val::array());
        ctx.set("lineJoin", "miter");
    }

    // The photo's own skyline: bright on a dark rim, so that it reads over sky and land alike and
    // stands apart from the terrain's line in either theme.
    if (!scene.photo_skyline.empty()) {
        ctx.set("lineJoin", "round");
        const std::pair<const char*, double> strokes[] = {
            {PHOTO_SKYLINE_RIM, PHOTO_SKYLINE_WIDTH + 2}, {PHOTO_SKYLINE, PHOTO_SKYLINE_WIDTH}};
        for (const auto& [colour, width] : strokes) {
            ctx.set("strokeStyle", colour);
            ctx.set("lineWidth", width * r);
            ctx.call<void>("beginPath");
            trace_path(ctx, scene.photo_skyline, [](const SkylineVertex&) { return true; });
            ctx.call<void>("stroke");
        }
        ctx.set("lineJoin", "miter");
    }

    // Joined segments of one look are stroked as one path with round joins, which draws what
    // separate round-capped segments would, without darker joints where faint ones overlap.
    ctx.set("lineCap", "round");
    ctx.set("lineJoin", "round");
    const std::vector<TrackSegment>& track = scene.track;
    for (std::size_t i = 0; i < track.size();) {
        const TrackSegment& first = track[i];
        ctx.set("strokeStyle", first.hidden ? TRACK_HIDDEN : TRACK_SEEN);
        ctx.set("lineWidth", first.width);
        ctx.set("globalAlpha", first.faint ? TRACK_FAINT_ALPHA : 1.0);
        ctx.call<void>("beginPath");
        line(ctx, first.from, first.to);
        for (++i; i < track.size(); ++i) {
            const TrackSegment& next = track[i];
            const TrackSegment& before = track[i - 1];
            if (next.hidden != first.hidden || next.faint != first.faint ||
                next.width != first.width || next.from.x != before.to.x ||
                next.from.y != before.to.y)
                break;
            ctx.call<void>("lineTo", next.to.x, next.to.y);
        }
        ctx.call<void>("stroke");
    }
    ctx.set("globalAlpha", 1.0);
    ctx.set("lineJoin", "miter");
    ctx.set("lineCap", "butt");

    const std::vector<SceneDot>& dots = scene.dots;
    std::vector<double> centres;
    centres.reserve(2 * dots.size());
    for (const SceneDot& dot : dots)
        centres.insert(centres.end(), {dot.at.x, dot.at.y});
    ctx.set("fillStyle", DOT_RIM);
    fill_circles(ctx, centres.data(), dots.size(), DOT_OUTER_RADIUS * r);
    // In runs of one colour, in the dots' order.
    for (std::size_t i = 0; i < dots.size();) {
        std::size_t end = i + 1;
        while (end < dots.size() && dots[end].hidden == dots[i].hidden)
            ++end;
        ctx.set("fillStyle", dots[i].hidden ? DOT_HIDDEN : DOT_SEEN);
        fill_circles(ctx, centres.data() + 2 * i, end - i, DOT_INNER_RADIUS * r);
        i = end;
    }
    if (scene.labels.empty()) return;

    ctx.set("font", scene.font);
    ctx.set("lineWidth", r);
    for (const SceneLabel& label : scene.labels) {
        Point a = label.anchor;
        ctx.set("strokeStyle", label.marker ? LEADER_MARKER : LEADER_PEAK);
        ctx.call<void>("beginPath");
        if (label.marker) line(ctx, {a.x - MARKER_TICK * r, a.y}, {a.x + MARKER_TICK * r, a.y});
        line(ctx, a, {a.x, label.line_y});
        ctx.call<void>("lineTo", label.underline_end, label.line_y);
        ctx.call<void>("stroke");
    }
    ctx.set("strokeStyle", MARKER_CROSS_COLOUR);
    ctx.set("lineWidth", 1.5 * r);
    for (const SceneLabel& label : scene.labels) {
        if (!label.marker) continue;
        Point a = label.anchor;
        double arm = MARKER_CROSS * r;
        ctx.call<void>("beginPath");
        line(ctx, {a.x - arm, a.y}, {a.x + arm, a.y});
        line(ctx, {a.x, a.y - arm}, {a.x, a.y + arm});
        ctx.call<void>("stroke");
    }
    for (const SceneLabel& label : scene.labels) {
        if (label.text.empty()) continue;
        ctx.set("fillStyle", TEXT_SHADOW);
        ctx.call<void>("fillText", label.text, label.text_at.x + r, label.text_at.y + r);
        ctx.set("fillStyle", label.marker ? TEXT_MARKER : TEXT_PEAK);
        ctx.call<void>("fillText", label.text, label.text_at.x, label.text_at.y);
    }
}

namespace {

double number_or(const val& value, double fallback) {
    return value.isNumber() ? value.as<double>() : fallback;
}

} // namespace

CanvasView::CanvasView(Root& root, ElementRef& canvas_ref, CanvasCallbacks callbacks)
    : root_(root), canvas_ref_(canvas_ref), callbacks_(std::move(callbacks)) {
    on_pointer_down_ = make_handler([this](val event) {
        event.call<void>("preventDefault");
        // Only the main button clicks, drags and pans: a right click is the context menu's alone.
        if (event["pointerType"].as<std::string>() == "mouse" && number_or(event["button"], 0) != 0)
            return;
        std::vector<Point> markers;
        if (props_.image) {
            for (const MarkerView& marker : props_.markers)
                markers.push_back(screen_from_image(frame(), {marker.x, marker.y}));
        }
        int id = event["pointerId"].as<int>();
        if (pointer_down(drag_, {id, pointer_at(event)}, markers) && canvas_ref_.present()) {
            try_call(canvas_ref_.element, "setPointerCapture", {val(id)});
        }
    });
    on_pointer_move_ = make_handler([this](val event) {
        bool pressed_touch = event["pointerType"].as<std::string>() == "touch" &&
                             number_or(event["buttons"], 0) != 0;
        auto gesture =
            pointer_move(drag_, {event["pointerId"].as<int>(), pointer_at(event)}, pressed_touch);
        if (gesture) raise(*gesture);
    });
    on_pointer_up_ = make_handler([this](val event) {
        int id = event["pointerId"].as<int>();
        auto gesture = pointer_up(drag_, {id, pointer_at(event)});
        if (canvas_ref_.present())
            try_call(canvas_ref_.element, "releasePointerCapture", {val(id)});
        if (gesture) raise(*gesture);
    });
    on_pointer_cancel_ =
        make_handler([this](val event) { pointer_cancel(drag_, event["pointerId"].as<int>()); });
    on_pointer_leave_ = make_handler([this](val) { callbacks_.on_leave(); });
    on_context_menu_ = make_handler([this](val event) {
        event.call<void>("preventDefault");
        callbacks_.on_context_menu(image_from_screen(frame(), pointer_at(event)));
    });
    on_wheel_ = make_handler([this](val event) {
        event.call<void>("preventDefault");
        Point at = pointer_at(event);
        callbacks_.on_zoom(at.x, at.y, std::pow(WHEEL_BASE, -number_or(event["deltaY"], 0)));
    });
}

ViewFrame CanvasView::frame() const {
    return ViewFrame{props_.view, props_.image_w, props_.image_h, 1};
}

Point CanvasView::pointer_at(const val& event) const {
    Point client{event["clientX"].as<double>(), event["clientY"].as<double>()};
    if (!canvas_ref_.present()) return client;
    val rect = canvas_ref_.element.call<val>("getBoundingClientRect");
    return {client.x - rect["left"].as<double>(), client.y - rect["top"].as<double>()};
}

void CanvasView::raise(const Gesture& g) {
    const double zoom = props_.view.zoom;
    switch (g.kind) {
    case Gesture::Kind::Pan:
        return callbacks_.on_pan(g.dx, g.dy);
    case Gesture::Kind::Click:
        return callbacks_.on_click(image_from_screen(frame(), g.at));
    case Gesture::Kind::MarkerMove:
        return callbacks_.on_marker_move(g.marker, g.dx / zoom, g.dy / zoom);
    case Gesture::Kind::MarkerDrop:
        return callbacks_.on_marker_drop();
    case Gesture::Kind::Hover:
        return callbacks_.on_hover(image_from_screen(frame(), g.at));
    case Gesture::Kind::Pinch:
        return callbacks_.on_pinch(g.at.x, g.at.y, g.factor, g.dx, g.dy);
    }
}

std::vector<VNode> CanvasView::render(CanvasProps props) {
    bool content_changed = props.markers != props_.markers || props.dots != props_.dots ||
                           props.track != props_.track || props.skyline != props_.skyline ||
                           props.photo_skyline != props_.photo_skyline;
    if (content_changed) ++content_version_;
    props_ = std::move(props);
    const ViewState& view = props_.view;
    // The photo has a layer of its own, drawn again only when it moves or the box changes: a
    // turn of the view or a fit redraws the overlay alone.
    root_.effect("photo redraw",
                 {static_cast<std::int64_t>(props_.photo_id), view.zoom, view.pan_x, view.pan_y,
                  static_cast<std::int64_t>(props_.layout_tick)},
                 [this] {
                     redraw_photo();
                     return Cleanup{};
                 });
    root_.effect("canvas redraw",
                 {static_cast<std::int64_t>(props_.photo_id), view.zoom, view.pan_x, view.pan_y,
                  static_cast<std::int64_t>(props_.layout_tick),
                  static_cast<double>(props_.label_size), props_.show_labels, content_version_},
                 [this] {
                     redraw();
                     return Cleanup{};
                 });
    std::vector<VNode> layers;
    layers.push_back(
        h("canvas").cls("photo").attr("aria-hidden", "true").ref(photo_ref_).key("photo"));
    layers.push_back(h("canvas")
                         .cls("viewport")
                         .ref(canvas_ref_)
                         .on("pointerdown", on_pointer_down_)
                         .on("pointermove", on_pointer_move_)
                         .on("pointerup", on_pointer_up_)
                         .on("pointercancel", on_pointer_cancel_)
                         .on("pointerleave", on_pointer_leave_)
                         .on("contextmenu", on_context_menu_)
                         .on("wheel", on_wheel_)
                         .key("canvas"));
    return layers;
}

SceneInput CanvasView::scene_input(const val& canvas, PerLayout<Box>& box) const {
    const Box& size = box.get(props_.layout_tick, [&] {
        return Box{canvas["clientWidth"].as<double>(), canvas["clientHeight"].as<double>()};
    });
    SceneInput input;
    input.frame = frame();
    input.frame.ratio = number_or(val::global("window")["devicePixelRatio"], 1);
    input.box_w = size.width;
    input.box_h = size.height;
    input.has_photo = props_.image.has_value();
    input.label_size = props_.label_size;
    input.show_labels = props_.show_labels;
    return input;
}

// Chromium hands every visible 2D canvas to its compositor anew at each frame, copying its whole
// backing store though nothing was drawn, while a bitmap shown through a "bitmaprenderer" context
// is handed over once. So the photo is drawn off screen and its canvas shows the finished bitmap:
// opaque, on the area's own background, so that nothing beneath it is composited either.
void CanvasView::redraw_photo() {
    // Until a photo comes both layers stay as created, blank: nothing is sized or cleared, which
    // would lay out the page and paint two canvases of the window's size before the first frame.
    if (!photo_ref_.present() || !props_.image) return;
    val canvas = photo_ref_.element;
    if (!photo_ctx_) {
        // A browser without OffscreenCanvas draws on the photo's canvas itself.
        JsOutcome off_screen = try_new(val::global("OffscreenCanvas"), {val(1), val(1)});
        photo_ctx_ = opaque_context(off_screen.ok ? off_screen.value : canvas, "2d");
        if (!photo_ctx_) return;
    }
    val& ctx = *photo_ctx_;
    val drawn_on = ctx["canvas"];
    Scene scene =
        build_scene(scene_input(canvas, photo_box_), [](const std::string&) { return NAN; });
    fit_backing(drawn_on, scene);
    // A change of theme moves the layout tick too.
    ctx.call<void>("setTransform", 1, 0, 0, 1, 0, 0);
    ctx.set("fillStyle", photo_background_.get(props_.layout_tick, [] {
        return css_var("--canvas-bg", CANVAS_BACKGROUND_FALLBACK);
    }));
    ctx.call<void>("fillRect", 0, 0, scene.backing_w, scene.backing_h);
    if (scene.photo) {
        ctx.call<void>("drawImage", *props_.image, scene.photo_x, scene.photo_y, scene.photo_w,
                       scene.photo_h);
    }
    if (drawn_on.strictlyEquals(canvas)) return;
    fit_backing(canvas, scene);
    if (std::optional<val> shown = opaque_context(canvas, "bitmaprenderer"))
        shown->call<void>("transferFromImageBitmap", drawn_on.call<val>("transferToImageBitmap"));
}

void CanvasView::redraw() {
    if (!canvas_ref_.present() || !props_.image) return;
    val canvas = canvas_ref_.element;
    std::optional<val> context = ctx2d(canvas);
    if (!context) return;
    val& ctx = *context;

    SceneInput input = scene_input(canvas, overlay_box_);
    input.dots = props_.dots;
    input.markers = props_.markers;
    input.track = props_.track;
    input.skyline = props_.skyline;
    input.photo_skyline = props_.photo_skyline;

    // Widths are measured at the screen font and kept while that font stays.
    std::string screen_font = label_font(props_.label_size);
    if (screen_font != measured_font_) {
        text_widths_.clear();
        measured_font_ = screen_font;
    }
    bool font_set = false;
    Scene scene = build_scene(input, [&](const std::string& name) {
        auto known = text_widths_.find(name);
        if (known != text_widths_.end()) return known->second;
        if (!font_set) ctx.set("font", screen_font), font_set = true;
        JsOutcome metrics = try_call(ctx, "measureText", {val(name)});
        double width = metrics.ok ? number_or(metrics.value["width"], NAN) : NAN;
        text_widths_.emplace(name, width);
        return width;
    });
    clear(canvas, ctx, scene);
    // A change of theme moves the layout tick too.
    const std::string& accent =
        accent_.get(props_.layout_tick, [] { return css_var("--accent", SKYLINE_FALLBACK); });
    if (scene.photo) play_overlay(ctx, scene, accent);
}

} // namespace tarnik::web
