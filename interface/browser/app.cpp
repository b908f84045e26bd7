#include "interface/browser/app.hpp"

#include "interface/browser/bridge.hpp"
#include "interface/browser/js.hpp"
#include "interface/logic/hill_db.hpp"
#include "interface/logic/url_params.hpp"
#include "interface/logic/view_lists.hpp"
#include "interface/logic/view_math.hpp"

namespace tarnik::web {

namespace {

constexpr const char* VERSION_LINE = "tarnik 0.6.0 · build dev";
constexpr const char* PROJECT_PAGE = "https://example.org/tarnik";
constexpr const char* ATTRIBUTION =
    "Peak data (c) GeoNames (www.geonames.org), licensed under CC BY 4.0, and (c) OpenStreetMap "
    "contributors, available under the Open Database License (ODbL 1.0). Made with Natural "
    "Earth.";

VNode text_element(const char* tag, const char* cls, std::string content) {
    return h(tag).cls(cls).child(text(std::move(content)));
}

VNode button(std::string label, Handler click) {
    return h("button").on("click", std::move(click)).child(text(std::move(label)));
}

VNode hidden_file_input(const char* accept, ElementRef& ref, Handler change) {
    VNode input =
        h("input").attr("type", "file").attr("accept", accept).cls("hidden-file").ref(ref);
    if (change) input = std::move(input).on("change", std::move(change));
    return input;
}

// The first file of a FileList, or nothing.
std::optional<val> first_file(const val& files) {
    if (files.isUndefined() || files.isNull() || files["length"].as<int>() == 0)
        return std::nullopt;
    return files.call<val>("item", 0);
}

void click_element(const ElementRef& ref) {
    if (ref.present()) ref.element.call<void>("click");
}

} // namespace

std::optional<std::string> url_param(std::string_view name) {
    JsOutcome location = try_get(val::global("window"), "location");
    if (!location.ok || location.value.isUndefined() || location.value.isNull())
        return std::nullopt;
    JsOutcome search = try_get(location.value, "search");
    if (!search.ok || !search.value.isString()) return std::nullopt;
    JsOutcome query = try_new(val::global("URLSearchParams"), {search.value});
    if (!query.ok) return std::nullopt;
    JsOutcome value = try_call(query.value, "get", {val(std::string(name))});
    if (!value.ok || !value.value.isString()) return std::nullopt;
    return value.value.as<std::string>();
}

ProfileList load_prefs() { return tarnik::load_prefs(profile_storage()); }

App::App(Root& root)
    : root_(root), image(root, std::nullopt), view(root, ViewState{}),
      status(root, "No image loaded"), db_status(root, "Loading hill database…"),
      fit_info(root, ""), layout_tick(root, 0), markers(root, {}), fit_distortion(root, false),
      projection_index(root, 0), hover(root, std::nullopt), params(root, UiParams{}),
      image_size(root, {0, 0}), find_peak(root, std::nullopt), show_hidden(root, false),
      show_labels(root, true), sidebar_open(root, true), track_hills(root, {}),
      track_width(root, 200.0), view_touched(false), profile_entry(root, ""),
      profile_names(root, {}), overwrite_armed(false), resize_count(0) {
    on_hide_controls_ = make_handler([this](val) { sidebar_open.set(false); });
    on_show_controls_ = make_handler([this](val) { sidebar_open.set(true); });
    on_open_image_ = make_handler([this](val) { click_element(image_input_ref); });
    on_image_chosen_ = make_handler([this](val event) {
        if (auto file = first_file(event["target"]["files"])) open_photo_file(*file);
    });
    on_open_db_ = make_handler([this](val) { click_element(db_input_ref); });
    on_db_chosen_ = make_handler([this](val event) {
        if (auto file = first_file(event["target"]["files"])) load_picked_list_file(*file);
    });
    on_dragover_ = make_handler([](val event) { event.call<void>("preventDefault"); });
    on_drop_ = make_handler([this](val event) {
        event.call<void>("preventDefault");
        val transfer = event["dataTransfer"];
        std::optional<val> file = transfer.isNull() || transfer.isUndefined()
                                      ? std::nullopt
                                      : first_file(transfer["files"]);
        if (file) {
            open_photo_file(*file);
        } else {
            status.set("Dropped item was not a file.");
        }
    });
}

VNode App::render() {
    const std::uint32_t image_w = image_size.get().first;
    const std::uint32_t image_h = image_size.get().second;

    // A photo only bounds the view in rectilinear mode; the marked hills keep their positions.
    if (!panorama.borrowed()) {
        panorama.borrow(
            [&](Panorama& model) { update_max_view_angle(model, image_w, markers.get()); });
    }
    if (url_param("debug")) {
        val::global("console").call<void>("log", debug_line(panorama.get(), image_w, image_h));
    }
    canvas_lists_ =
        CanvasLists{build_dot_views(panorama.get(), markers.get(), show_hidden.get()),
                    build_marker_views(panorama.get(), markers.get()),
                    build_track_views(panorama.get(), track_hills.get(), track_width.get())};

    root_.effect({projection_index.get()}, [this] {
        if (projection_select_ref.present()) {
            projection_select_ref.element.set("selectedIndex", projection_index.get());
        }
    });
    root_.effect({}, [this] { watch_window_size(); });
    root_.effect({}, [this] { start_shipped_list_load(); });
    root_.effect({image.get().has_value()}, [this] { watch_canvas_size(); });
    root_.effect({}, [this] { start_url_photo(); });

    return h("div")
        .cls("app")
        .on("dragover", on_dragover_)
        .on("drop", on_drop_)
        .child(render_panel())
        .child(render_canvas_area());
}

VNode App::render_panel() {
    VNode footer = h("div")
                       .cls("infofoot")
                       .child(text_element("p", "hint dim", VERSION_LINE))
                       .child(text_element("p", "hint",
                                           "Hover a dot to see the peak · click to mark it (or "
                                           "pick from the list) · drag to adjust · right-click "
                                           "to remove."))
                       .child(text_element("p", "hint dim",
                                           "The view is fitted as soon as markers are placed; "
                                           "more markers improve the fit."))
                       .child(text_element("p", "hint dim", ATTRIBUTION));
    return h("aside")
        .cls(sidebar_open.get() ? "sidebar" : "sidebar collapsed")
        .child(h("button")
                   .cls("collapse-btn")
                   .attr("title", "Hide controls")
                   .on("click", on_hide_controls_)
                   .child(text("◀")))
        .child(h("h1").child(text("tarnik")))
        .child(h("a")
                   .cls("tag")
                   .attr("href", PROJECT_PAGE)
                   .attr("target", "_blank")
                   .attr("rel", "noopener noreferrer")
                   .child(text("Photogrammetry for Mountain Images")))
        .child(button("Open image…", on_open_image_))
        .child(hidden_file_input("image/*", image_input_ref, on_image_chosen_))
        .child(hidden_file_input(".gpx,application/gpx+xml", gpx_input_ref, nullptr))
        .child(text_element("p", "status", status.get()))
        .child(text_element("p", "hint", db_status.get()))
        .child(button("Load alternative hill database…", on_open_db_).cls("secondary"))
        .child(hidden_file_input(".dat,.gz,.gzip,application/gzip", db_input_ref, on_db_chosen_))
        .child(std::move(footer));
}

VNode App::render_canvas_area() {
    VNode wrap = h("div").cls("canvaswrap");
    if (!sidebar_open.get()) {
        wrap = std::move(wrap).child(h("button")
                                         .cls("nav-toggle")
                                         .attr("title", "Show controls")
                                         .on("click", on_show_controls_)
                                         .child(text("☰")));
    }
    wrap = std::move(wrap)
               .child(text_element("div", "canvasstatus", status.get()))
               .child(h("canvas").cls("viewport").ref(canvas_ref));
    return h("main").cls("main").child(std::move(wrap));
}

void App::update_view(const std::function<ViewState(ViewState)>& change) {
    ViewState next = change(view_cell.get());
    view_cell.set(next);
    view.set(next);
}

void App::fit_to_window() {
    if (image.get()) fit_photo_to_window(*image.get());
}

void App::fit_photo_to_window(const val& bitmap) {
    double box_w = DEFAULT_BOX_W, box_h = DEFAULT_BOX_H;
    if (canvas_ref.present()) {
        box_w = canvas_ref.element["clientWidth"].as<double>();
        box_h = canvas_ref.element["clientHeight"].as<double>();
    }
    std::optional<ViewState> fitted = tarnik::fit_to_window(
        box_w, box_h, bitmap["width"].as<double>(), bitmap["height"].as<double>());
    if (fitted) update_view([&](ViewState) { return *fitted; });
}

void App::after_list_loaded() {
    // Markers and track points referred to the replaced list.
    if (!markers.get().empty()) markers.set({});
    if (!track_hills.get().empty()) track_hills.set({});
}

void App::start_shipped_list_load() {
    auto finish = [this](Result<Bytes> fetched, bool gzipped) {
        DbLoad load = panorama.borrow(
            [&](Panorama& model) { return load_shipped_list(model, std::move(fetched), gzipped); });
        if (load.loaded) after_list_loaded();
        db_status.set(std::move(load.message));
    };
    fetch_bytes(SHIPPED_LIST_GZ, [finish](Result<Bytes> gz) {
        if (gz) return finish(std::move(gz), true);
        fetch_bytes(SHIPPED_LIST_PLAIN,
                    [finish](Result<Bytes> plain) { finish(std::move(plain), false); });
    });
}

void App::load_picked_list_file(const val& file) {
    std::string name = file["name"].as<std::string>();
    read_blob(file, [this, name](Result<Bytes> read) {
        DbLoad load = panorama.borrow(
            [&](Panorama& model) { return load_picked_list(model, std::move(read), name); });
        if (load.loaded) after_list_loaded();
        db_status.set(std::move(load.message));
    });
}

void App::start_url_photo() {
    std::optional<std::string> value = url_param("file");
    if (!value) return;
    if (!file_param_accepted(*value)) return status.set(FILE_PARAM_REJECTED);
    overrides.set(read_overrides(url_param));
    fetch_bytes(*value, [this, url = *value](Result<Bytes> fetched) {
        if (!fetched) return status.set("Could not fetch " + url + ": " + fetched.error());
        load_image(std::move(fetched.value()), file_name_from_url(url));
    });
}

void App::open_photo_file(const val& file) {
    std::string name = file["name"].as<std::string>();
    read_blob(file, [this, name](Result<Bytes> read) {
        if (!read) return status.set("Failed to read " + name + ": " + read.error());
        load_image(std::move(read.value()), name);
    });
}

void App::load_image(Bytes bytes, std::string file_name) {
    // Decoding the photo, reading its metadata and placing the view is the image-loading step,
    // which is not built yet: until then the status names the file that would have been loaded.
    (void)bytes;
    status.set("Image loading is not available yet: " + file_name);
}

void App::watch_window_size() {
    val::global("window").call<void>("addEventListener", val("resize"),
                                     js_function([this](val) { count_resize(); }).function);
}

void App::count_resize() {
    resize_count.set(resize_count.get() + 1);
    layout_tick.set(resize_count.get());
}

void App::watch_canvas_size() {
    if (!image.get() || !canvas_ref.present() || canvas_observer_) return;
    val observer = val::global("ResizeObserver").new_(js_function([this](val) {
                                                          count_resize();
                                                          if (!view_touched.get()) fit_to_window();
                                                      }).function);
    observer.call<void>("observe", canvas_ref.element);
    canvas_observer_ = observer;
}

} // namespace tarnik::web
