/*
 * Maps a key press to a Shortcut in two steps: focus_of classifies the focused element, then
 * shortcut_for uses that focus and the modifiers to pick a shortcut or none. apply_shortcut takes
 * a PageState by value and returns the changed copy; Open, Save, Undo and Redo come back unchanged
 * for the caller to handle. HELP is the static table the help overlay reads.
 */
#include "interface/logic/shortcuts.hpp"

#include "interface/logic/marker_actions.hpp"
#include "interface/logic/view_actions.hpp"

#include <array>

namespace tarnik {

namespace {

constexpr std::array<ShortcutHelp, 10> HELP{{
    {"Ctrl+O", "Open image…"},
    {"Ctrl+S", "Save image…"},
    {"Ctrl+Z", "Undo"},
    {"Ctrl+Shift+Z, Ctrl+Y", "Redo"},
    {"+  −", "Zoom in, zoom out"},
    {"0", "Fit to window"},
    {"← ↑ → ↓", "Move the photo"},
    {"Delete, Backspace", "Remove the marker under the pointer"},
    {"Escape", "Close Find Peak or this help, cancel a drag"},
    {"?", "Show or hide this help"},
}};

bool is_letter(std::string_view key, char lower) {
    // One character in either case: 'z' matches z and Z, and named keys such as "Delete" never
    // match.
    return key.size() == 1 && (key[0] == lower || key[0] == lower - 'a' + 'A');
}

std::optional<Shortcut> command_shortcut(const KeyPress& press) {
    // Z is tested before Shift is refused, since Ctrl+Shift+Z means Redo; any other letter with
    // Shift, such as Ctrl+Shift+Y, gives nothing.
    if (is_letter(press.key, 'z')) return press.shift ? Shortcut::Redo : Shortcut::Undo;
    if (press.shift) return std::nullopt;
    if (is_letter(press.key, 'y')) return Shortcut::Redo;
    if (is_letter(press.key, 'o')) return Shortcut::Open;
    if (is_letter(press.key, 's')) return Shortcut::Save;
    return std::nullopt;
}

} // namespace

KeyFocus focus_of(std::string_view tag, std::string_view input_type, bool editable) {
    if (editable || tag == "TEXTAREA") return KeyFocus::TextField;
    if (tag == "SELECT") return KeyFocus::Control;
    if (tag != "INPUT") return KeyFocus::Page;
    if (input_type == "range") return KeyFocus::Control;
    constexpr std::array<std::string_view, 7> not_typed{"checkbox", "radio", "button", "submit",
                                                        "reset",    "file",  "image"};
    for (std::string_view type : not_typed) {
        if (input_type == type) return KeyFocus::Page;
    }
    // An input with an empty or unlisted type, e.g. "email", counts as typed.
    return KeyFocus::TextField; // text, number, search and every other typed kind
}

std::optional<Shortcut> shortcut_for(const KeyPress& press) {
    // Escape comes first, so it fires even in a text field and with any modifiers.
    if (press.key == "Escape") return Shortcut::Escape;
    if (press.focus == KeyFocus::TextField || press.alt) return std::nullopt;
    if (press.ctrl || press.meta) return command_shortcut(press);
    const std::string_view key = press.key;
    if (key == "+" || key == "=") return Shortcut::ZoomIn;
    if (key == "-") return Shortcut::ZoomOut;
    if (key == "0") return Shortcut::Fit;
    if (key == "?") return Shortcut::Help;
    // Delete and Backspace still fire over a slider or select box, which only take the arrow keys.
    if (key == "Delete" || key == "Backspace") return Shortcut::RemoveMarker;
    if (press.focus == KeyFocus::Control) return std::nullopt;
    if (key == "ArrowLeft") return Shortcut::PanLeft;
    if (key == "ArrowRight") return Shortcut::PanRight;
    if (key == "ArrowUp") return Shortcut::PanUp;
    if (key == "ArrowDown") return Shortcut::PanDown;
    return std::nullopt;
}

PageState apply_shortcut(PageState state, Panorama& panorama, Shortcut shortcut, CanvasBox box,
                         std::optional<Point> pointer) {
    // The arrow keys look further that way: the photo moves the other way.
    auto pan = [&](double dx, double dy) {
        // The lambda moves the captured state out, so each case calls it at most once and returns
        // its result.
        return state.has_photo() ? pan_by(std::move(state), dx, dy) : std::move(state);
    };
    switch (shortcut) {
    case Shortcut::ZoomIn:
    case Shortcut::ZoomOut:
        // ZoomOut divides by the same step ZoomIn multiplies by, so one of each cancels out.
        if (!state.has_photo()) return state;
        return zoom_by(std::move(state), shortcut == Shortcut::ZoomIn ? ZOOM_STEP : 1 / ZOOM_STEP,
                       box);
    case Shortcut::Fit:
        return fit_view(std::move(state), box);
    case Shortcut::PanLeft:
        // Left moves the photo right by KEY_PAN_STEP screen pixels, bringing more of the left into
        // view.
        return pan(KEY_PAN_STEP, 0);
    case Shortcut::PanRight:
        return pan(-KEY_PAN_STEP, 0);
    case Shortcut::PanUp:
        return pan(0, KEY_PAN_STEP);
    case Shortcut::PanDown:
        return pan(0, -KEY_PAN_STEP);
    case Shortcut::RemoveMarker:
        if (!pointer || state.markers.empty()) return state;
        return remove_near(std::move(state), panorama, pointer->x, pointer->y);
    case Shortcut::Escape:
        state.help_open = false;
        state.find_peak.reset();
        return state;
    case Shortcut::Help:
        return show_help(std::move(state), !state.help_open);
    case Shortcut::Open:
    case Shortcut::Save:
    case Shortcut::Undo:
    case Shortcut::Redo:
        break;
    }
    return state;
}

PageState show_help(PageState state, bool open) {
    state.help_open = open;
    return state;
}

std::span<const ShortcutHelp> shortcut_help() {
    // The span views the static table, so it stays valid for the whole run.
    return HELP;
}

} // namespace tarnik
