/*
 * Builds the two newcomer views as plain virtual trees; neither keeps state, and the help overlay
 * reports clicks only through the handler it is given.
 */
#include "interface/browser/help_view.hpp"

#include "interface/logic/shortcuts.hpp"

namespace tarnik::web {

VNode render_first_screen() {
    return h("div")
        .cls("firstscreen")
        .key("first-screen")
        .child(h("p").cls("firstscreen-do").child(text(FIRST_SCREEN_DO)))
        .child(h("p").cls("firstscreen-what").child(text(FIRST_SCREEN_WHAT)));
}

VNode render_help(const Handler& close) {
    VNode rows = h("tbody");
    // One table row per entry of shortcut_help, in its order.
    for (const ShortcutHelp& line : shortcut_help()) {
        rows = std::move(rows).child(h("tr")
                                         .child(h("th").child(h("kbd").child(text(line.keys))))
                                         .child(h("td").child(text(line.action))));
    }
    VNode panel = h("div")
                      .cls("helppanel")
                      .attr("role", "dialog")
                      .attr("aria-label", "Keyboard shortcuts")
                      .child(h("div").cls("helphead").child(text("Keyboard shortcuts")))
                      .child(h("table").cls("helptable").child(std::move(rows)))
                      .child(h("p").cls("hint").child(text(SHORTCUT_HELP_NOTE)))
                      .child(h("button").cls("helpclose").on("click", close).child(text("Close")));
    // The backdrop and the Close button share the one close handler; the key keeps the overlay's
    // identity among its siblings.
    return h("div").cls("helpbackdrop").key("help").on("click", close).child(std::move(panel));
}

} // namespace tarnik::web
