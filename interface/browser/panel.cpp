#include "interface/browser/panel.hpp"

namespace tarnik::web {

namespace {

constexpr const char* VERSION_LINE = "tarnik 0.6.0 · build dev";
constexpr const char* PROJECT_PAGE = "https://example.org/tarnik";
constexpr const char* ATTRIBUTION =
    "Peak data (c) GeoNames (www.geonames.org), licensed under CC BY 4.0, and (c) OpenStreetMap "
    "contributors, available under the Open Database License (ODbL 1.0). Made with Natural "
    "Earth.";

constexpr const char* HINT =
    "Hover a dot to see the peak · click to mark it (or pick from the list) · drag to adjust · "
    "right-click to remove.";
constexpr const char* FIT_HINT =
    "The view is fitted as soon as markers are placed; more markers improve the fit.";

VNode text_element(const char* tag, const char* cls, std::string content) {
    return h(tag).cls(cls).child(text(std::move(content)));
}

VNode button(std::string label, const Handler& click) {
    return h("button").on("click", click).child(text(std::move(label)));
}

VNode hidden_file_input(const char* accept, ElementRef* ref, const Handler& change) {
    VNode input = h("input").attr("type", "file").attr("accept", accept).cls("hidden-file");
    if (ref) input = std::move(input).ref(*ref);
    if (change) input = std::move(input).on("change", change);
    return input;
}

} // namespace

VNode render_panel(const PageState& state, const PanelHandlers& handlers) {
    VNode aside = h("aside")
                      .cls(state.sidebar_open ? "sidebar" : "sidebar collapsed")
                      .child(h("button")
                                 .cls("collapse-btn")
                                 .attr("title", "Hide controls")
                                 .on("click", handlers.hide_controls)
                                 .child(text("◀")))
                      .child(h("h1").child(text("tarnik")))
                      .child(h("a")
                                 .cls("tag")
                                 .attr("href", PROJECT_PAGE)
                                 .attr("target", "_blank")
                                 .attr("rel", "noopener noreferrer")
                                 .child(text("Photogrammetry for Mountain Images")))
                      .child(button("Open image…", handlers.open_image).key("open"));
    if (state.has_photo()) {
        aside = std::move(aside)
                    .child(button("Fit to window", handlers.fit_to_window).key("fit"))
                    .child(button("Save image…", handlers.save_image).key("save"));
    }
    return std::move(aside)
        .child(hidden_file_input("image/*", handlers.image_input, handlers.image_chosen)
                   .key("image-input"))
        .child(hidden_file_input(".gpx,application/gpx+xml", nullptr, nullptr).key("gpx-input"))
        .child(text_element("p", "status", state.status))
        .child(text_element("p", "hint", state.db_status))
        .child(
            button("Load alternative hill database…", handlers.open_db).cls("secondary").key("db"))
        .child(hidden_file_input(".dat,.gz,.gzip,application/gzip", handlers.db_input,
                                 handlers.db_chosen)
                   .key("db-input"))
        .child(h("div")
                   .cls("infofoot")
                   .key("footer")
                   .child(text_element("p", "hint dim", VERSION_LINE))
                   .child(text_element("p", "hint", HINT))
                   .child(text_element("p", "hint dim", FIT_HINT))
                   .child(text_element("p", "hint dim", ATTRIBUTION)));
}

std::vector<VNode> render_canvas_overlays(const PageState& state, const PanelHandlers& handlers) {
    std::vector<VNode> overlays;
    if (!state.sidebar_open) {
        overlays.push_back(h("button")
                               .cls("nav-toggle")
                               .key("show-controls")
                               .attr("title", "Show controls")
                               .on("click", handlers.show_controls)
                               .child(text("☰")));
    }
    overlays.push_back(text_element("div", "canvasstatus", state.status).key("canvas-status"));
    return overlays;
}

VNode render_zoom_control(const PanelHandlers& handlers) {
    auto zoom_button = [](const char* label, const char* name, const Handler& click) {
        return h("button")
            .attr("title", name)
            .attr("aria-label", name)
            .on("click", click)
            .child(text(label));
    };
    return h("div")
        .cls("zoomctrl")
        .key("zoom")
        .child(zoom_button("+", "Zoom in", handlers.zoom_in))
        .child(zoom_button("−", "Zoom out", handlers.zoom_out));
}

} // namespace tarnik::web
