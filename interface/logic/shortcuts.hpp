#pragma once
// The keyboard: which key press means which shortcut, what the plain shortcuts do to the page
// state, and the list the help overlay shows. Open, Save, undo and redo are carried out by the
// browser layer (a file picker, a download, the history); the rest are actions here.

#include "interface/logic/page_state.hpp"
#include "interface/logic/view_math.hpp"

#include "core/panorama.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace tarnik {

enum class Shortcut {
    Open,
    Save,
    Undo,
    Redo,
    ZoomIn,
    ZoomOut,
    Fit,
    PanLeft,
    PanRight,
    PanUp,
    PanDown,
    RemoveMarker,
    Escape,
    Help,
};

// Where the keyboard focus is.
enum class KeyFocus {
    Page,      // nothing that takes keys itself: the canvas, a button, a checkbox
    TextField, // a text or number field: every key is the user's typing
    Control,   // a slider or select box, which takes the arrow keys itself
};

// The focused element: its tag name (upper case, as the DOM reports it), its type attribute
// (inputs only) and whether it is editable content.
KeyFocus focus_of(std::string_view tag, std::string_view input_type, bool editable);

struct KeyPress {
    std::string_view key; // KeyboardEvent.key
    bool ctrl = false;
    bool meta = false; // Cmd on a Mac keyboard: works as Ctrl
    bool shift = false;
    bool alt = false;
    KeyFocus focus = KeyFocus::Page;
};

// The shortcut a key press means, or nothing. Nothing fires while the user types in a text or
// number field except Escape; Ctrl with +, − or 0 stays the browser's own page zoom.
std::optional<Shortcut> shortcut_for(const KeyPress& press);

// Screen pixels one arrow key press moves the photo.
inline constexpr double KEY_PAN_STEP = 60;

// Zoom, fit, the arrow keys, Delete and the help overlay on the page state. `pointer` is where
// the mouse pointer is over the photo (image frame), if it is. Escape here closes the help
// overlay and Find Peak; a drag in progress is the canvas's to cancel (cancel_marker_drag).
// Open, Save, Undo and Redo leave the state as it is.
PageState apply_shortcut(PageState state, Panorama& panorama, Shortcut shortcut, CanvasBox box,
                         std::optional<Point> pointer);

// Opens or closes the overlay that lists the shortcuts.
PageState show_help(PageState state, bool open);

// One line of the help overlay.
struct ShortcutHelp {
    const char* keys;
    const char* action;
};

// Every shortcut, in the order the help overlay lists them.
std::span<const ShortcutHelp> shortcut_help();

inline constexpr const char* SHORTCUT_HELP_NOTE = "On a Mac keyboard, ⌘ works as Ctrl.";

} // namespace tarnik
