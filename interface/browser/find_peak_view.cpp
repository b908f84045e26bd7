/*
 * Renders the Find Peak panel and turns its DOM events into the callbacks given at construction.
 * The search, cancel and Escape handlers are made once, and per-hill select handlers are reused
 * through select_handlers_. A render listing the same hills therefore passes identical handlers
 * and patching leaves the listeners alone. render must run inside a Root render, since it declares
 * the effect that focuses the search field after the patch.
 */
#include "interface/browser/find_peak_view.hpp"

#include "core/numbers.hpp"

namespace tarnik::web {

FindPeakView::FindPeakView(Root& root, FindPeakCallbacks callbacks)
    : root_(root), callbacks_(std::move(callbacks)) {
    on_search_ = make_handler(
        [this](val event) { callbacks_.on_search(event["target"]["value"].as<std::string>()); });
    on_cancel_ = make_handler([this](val) { callbacks_.on_cancel(); });
    // Bound on the panel, it catches keydown from the search field and the buttons alike, so
    // Escape cancels from anywhere inside.
    on_key_ = make_handler([this](val event) {
        if (event["key"].as<std::string>() == "Escape") callbacks_.on_cancel();
    });
}

// Looks in the previous render's map; a hill not listed there gets a new handler.
Handler FindPeakView::select_handler(std::size_t hill) {
    auto found = select_handlers_.find(hill);
    if (found != select_handlers_.end()) return found->second;
    return make_handler([this, hill](val) { callbacks_.on_select(hill); });
}

std::vector<VNode> FindPeakView::render(const FindPeak& panel,
                                        const std::vector<FindPeakItem>& items) {
    // A new opening is a new click, so its place tells it from an update of the same panel.
    root_.effect("find peak focus", {panel.screen_x, panel.screen_y, panel.image_x, panel.image_y},
                 [this] {
                     // The ref is filled during the patch, which runs before effects, so the field
                     // normally exists here.
                     if (search_ref_.present()) search_ref_.element.call<void>("focus");
                     return Cleanup{};
                 });

    VNode list = h("div").cls("fplist");
    std::unordered_map<std::size_t, Handler> handlers;
    for (const FindPeakItem& item : items) {
        // A hill listed twice shares one handler; operator[] creates the empty slot that the check
        // fills.
        Handler& select = handlers[item.hill];
        if (!select) select = select_handler(item.hill);
        list = std::move(list).child(
            h("button").cls("fpitem").on("click", select).child(text(item.label)));
    }
    if (items.empty())
        list = std::move(list).child(h("p").cls("fpempty").child(text("no matches")));
    // Replacing the map drops the handlers of hills no longer listed.
    select_handlers_ = std::move(handlers);

    // The panel sits 10 px right of and below the click: a click at (200, 80) gives "left: 210px;
    // top: 90px".
    std::string place = "left: " + shortest(panel.screen_x + 10) +
                        "px; top: " + shortest(panel.screen_y + 10) + "px";
    VNode box = h("div")
                    .cls("findpeak")
                    .key("findpeak")
                    .attr("style", std::move(place))
                    .on("keydown", on_key_)
                    .child(h("div").cls("fphead").child(text("Find Peak")))
                    .child(h("div")
                               .cls("fpsearch")
                               .child(h("input")
                                          .attr("type", "text")
                                          .attr("placeholder", "search…")
                                          .prop("value", panel.query)
                                          .on("input", on_search_)
                                          .ref(search_ref_)))
                    .child(std::move(list))
                    .child(h("div").cls("fpfoot").child(
                        h("button").cls("fpcancel").on("click", on_cancel_).child(text("Cancel"))));

    std::vector<VNode> nodes;
    // The backdrop comes before the panel in document order, so the panel renders above it and a
    // click beside the panel lands on the backdrop.
    nodes.push_back(h("div").cls("fpbackdrop").key("fpbackdrop").on("click", on_cancel_));
    nodes.push_back(std::move(box));
    return nodes;
}

} // namespace tarnik::web
