/*
 * Checks the keyboard layer of the page. shortcut_for maps one key press, with its modifiers and
 * the kind of element that has focus (as focus_of classifies it), to a Shortcut or to none.
 * apply_shortcut turns that Shortcut into the next PageState, given the Panorama, the canvas box
 * and the pointer's image position. Each apply_shortcut call takes the state by value and returns
 * a new one, so the tests pass one state through several calls with std::move. The last test pairs
 * the canvas-side drag tracker (pointer_down, pointer_move, pointer_up, cancel_drag) with the
 * page-side cancel_marker_drag that puts the markers back.
 */
#include "interface/logic/shortcuts.hpp"

#include "interface/logic/gestures.hpp"
#include "interface/logic/marker_actions.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tarnik {
namespace {

TEST(Shortcuts, KeyPressesAndWhereTheFocusIs) {
    using S = Shortcut;
    constexpr KeyFocus PAGE = KeyFocus::Page, TEXT = KeyFocus::TextField,
                       CONTROL = KeyFocus::Control;
    struct Case {
        const char* key;
        bool ctrl, meta, shift, alt;
        KeyFocus focus;
        std::optional<Shortcut> expected;
    };
    // Rows read key, Ctrl, Meta, Shift, Alt, focus, expected Shortcut. The Meta rows give the same
    // result as the Ctrl rows, so either counts as the command key. Capital letters map like lower
    // case. A TextField focus yields nothing for every key except Escape. A Control focus yields
    // nothing for the arrows but still gives RemoveMarker for Backspace.
    const Case cases[] = {
        {"z", true, false, false, false, PAGE, S::Undo},
        {"z", false, true, false, false, PAGE, S::Undo}, // Cmd works as Ctrl
        {"Z", true, false, true, false, PAGE, S::Redo},
        {"Z", false, true, true, false, CONTROL, S::Redo},
        {"y", true, false, false, false, PAGE, S::Redo},
        {"Y", true, false, false, false, PAGE, S::Redo}, // caps lock
        {"o", true, false, false, false, PAGE, S::Open},
        {"s", false, true, false, false, PAGE, S::Save},
        {"S", true, false, true, false, PAGE, {}}, // Ctrl+Shift+S is not ours
        {"z", false, false, false, false, PAGE, {}},
        {"+", false, false, true, false, PAGE, S::ZoomIn}, // Shift+= on many keyboards
        {"=", false, false, false, false, PAGE, S::ZoomIn},
        {"-", false, false, false, false, PAGE, S::ZoomOut},
        {"+", true, false, false, false, PAGE, {}}, // the browser's page zoom
        {"0", true, false, false, false, PAGE, {}},
        {"0", false, false, false, false, PAGE, S::Fit},
        {"ArrowLeft", false, false, false, false, PAGE, S::PanLeft},
        {"ArrowRight", false, false, true, false, PAGE, S::PanRight},
        {"ArrowUp", false, false, false, false, PAGE, S::PanUp},
        {"ArrowDown", false, false, false, false, PAGE, S::PanDown},
        {"ArrowLeft", false, false, false, false, CONTROL, {}}, // the slider takes it
        {"ArrowLeft", false, false, false, true, PAGE, {}},     // Alt+← is the browser's
        {"Delete", false, false, false, false, PAGE, S::RemoveMarker},
        {"Backspace", false, false, false, false, CONTROL, S::RemoveMarker},
        {"Escape", false, false, false, false, PAGE, S::Escape},
        {"Escape", false, false, false, false, TEXT, S::Escape}, // closes Find Peak's search
        {"?", false, false, true, false, PAGE, S::Help},
        // Typing in a text or number field: every key is the user's.
        {"z", true, false, false, false, TEXT, {}},
        {"o", true, false, false, false, TEXT, {}},
        {"0", false, false, false, false, TEXT, {}},
        {"-", false, false, false, false, TEXT, {}},
        {"Backspace", false, false, false, false, TEXT, {}},
        {"ArrowUp", false, false, false, false, TEXT, {}},
        {"?", false, false, true, false, TEXT, {}},
        {"a", false, false, false, false, PAGE, {}},
        {"Enter", false, false, false, false, PAGE, {}},
    };
    for (const Case& c : cases) {
        // The aggregate order must match KeyPress's field order: key, ctrl, meta, shift, alt,
        // focus.
        KeyPress press{c.key, c.ctrl, c.meta, c.shift, c.alt, c.focus};
        // On failure the streamed tail prints the whole row; the focus is cast to int so the enum
        // prints as its number.
        EXPECT_EQ(shortcut_for(press), c.expected)
            << c.key << " ctrl=" << c.ctrl << " meta=" << c.meta << " shift=" << c.shift
            << " alt=" << c.alt << " focus=" << static_cast<int>(c.focus);
    }
}

TEST(Shortcuts, FocusOfTheElementThatHasIt) {
    struct Case {
        const char* tag;
        const char* type;
        bool editable;
        KeyFocus expected;
    };
    // These count as a text field: an INPUT of type text, number or search or with no type, a
    // TEXTAREA, and any editable element. A range INPUT and a SELECT count as a control. Checkbox,
    // file, button, canvas and body leave the keys to the page.
    const Case cases[] = {
        {"INPUT", "text", false, KeyFocus::TextField},
        {"INPUT", "number", false, KeyFocus::TextField},
        {"INPUT", "search", false, KeyFocus::TextField},
        {"INPUT", "", false, KeyFocus::TextField}, // no type: a text field
        {"TEXTAREA", "", false, KeyFocus::TextField},
        {"DIV", "", true, KeyFocus::TextField},
        {"INPUT", "range", false, KeyFocus::Control},
        {"SELECT", "", false, KeyFocus::Control},
        {"INPUT", "checkbox", false, KeyFocus::Page},
        {"INPUT", "file", false, KeyFocus::Page},
        {"BUTTON", "", false, KeyFocus::Page},
        {"CANVAS", "", false, KeyFocus::Page},
        {"BODY", "", false, KeyFocus::Page},
    };
    for (const Case& c : cases)
        EXPECT_EQ(focus_of(c.tag, c.type, c.editable), c.expected) << c.tag << " " << c.type;
}

// Shared starting state: a 4000 × 3000 photo shown at zoom 0.25, with the pan offset (100, 50) in
// canvas pixels.
PageState with_photo() {
    PageState state;
    state.photo_id = 1;
    state.image_w = 4000;
    state.image_h = 3000;
    state.view = ViewState{0.25, 100, 50};
    return state;
}

TEST(Shortcuts, ZoomKeepsTheCanvasCentreAndArrowsLookThatWay) {
    Panorama panorama;
    const CanvasBox box{1000, 600};
    const PageState start = with_photo();
    // The image point under the canvas centre.
    auto centre_of = [&](const PageState& s) {
        return Point{(box.w / 2 - s.view.pan_x) / s.view.zoom,
                     (box.h / 2 - s.view.pan_y) / s.view.zoom};
    };
    // Both directions scale the zoom by the ZOOM_STEP factor. The pan must then move so that image
    // point (1600, 1000) stays under the canvas centre, within 1e-9.
    for (Shortcut zoom : {Shortcut::ZoomIn, Shortcut::ZoomOut}) {
        PageState s = apply_shortcut(start, panorama, zoom, box, std::nullopt);
        EXPECT_DOUBLE_EQ(s.view.zoom,
                         start.view.zoom * (zoom == Shortcut::ZoomIn ? ZOOM_STEP : 1 / ZOOM_STEP));
        EXPECT_NEAR(centre_of(s).x, centre_of(start).x, 1e-9);
        EXPECT_NEAR(centre_of(s).y, centre_of(start).y, 1e-9);
        EXPECT_TRUE(s.view_touched);
    }
    // The expected zoom is the smaller of the width ratio 1000 / 4000 = 0.25 and the height ratio
    // 600 / 3000 = 0.2. pan_x then centres the 800-pixel-wide photo in the 1000-pixel box: (1000 −
    // 800) / 2 = 100.
    PageState fitted = apply_shortcut(start, panorama, Shortcut::Fit, box, std::nullopt);
    EXPECT_DOUBLE_EQ(fitted.view.zoom, 0.2); // 600 / 3000
    EXPECT_DOUBLE_EQ(fitted.view.pan_x, 100);

    struct Arrow {
        Shortcut key;
        double dx, dy; // how the photo moves on screen
    };
    // Each arrow shifts the pan by KEY_PAN_STEP canvas pixels, so the photo slides the opposite
    // way to the look. PanLeft raises pan_x, bringing more of the photo's left side into view.
    for (Arrow a :
         {Arrow{Shortcut::PanLeft, KEY_PAN_STEP, 0}, Arrow{Shortcut::PanRight, -KEY_PAN_STEP, 0},
          Arrow{Shortcut::PanUp, 0, KEY_PAN_STEP}, Arrow{Shortcut::PanDown, 0, -KEY_PAN_STEP}}) {
        PageState s = apply_shortcut(start, panorama, a.key, box, std::nullopt);
        EXPECT_DOUBLE_EQ(s.view.pan_x, start.view.pan_x + a.dx);
        EXPECT_DOUBLE_EQ(s.view.pan_y, start.view.pan_y + a.dy);
        EXPECT_TRUE(s.view_touched);
    }

    // Without a photo the view keys do nothing.
    for (Shortcut key : {Shortcut::ZoomIn, Shortcut::ZoomOut, Shortcut::Fit, Shortcut::PanLeft}) {
        // A default PageState has no photo, so the view stays all zeros and view_touched stays
        // false.
        PageState s = apply_shortcut(PageState{}, panorama, key, box, std::nullopt);
        EXPECT_EQ(s.view.zoom, 0);
        EXPECT_EQ(s.view.pan_x, 0);
        EXPECT_FALSE(s.view_touched);
    }
}

TEST(Shortcuts, DeleteRemovesTheMarkerUnderThePointer) {
    Panorama panorama;
    PageState state = with_photo(); // zoom 0.25: a reach of 80 image pixels
    // One marker at image point (100, 200). An empty CanvasBox is passed in every call of this
    // test.
    state.markers = {Marker{100, 200, 7}};
    state = apply_shortcut(std::move(state), panorama, Shortcut::RemoveMarker, CanvasBox{},
                           std::nullopt); // the pointer is not over the photo
    EXPECT_EQ(state.markers.size(), 1u);
    // (300, 200) is 200 image pixels from the marker, beyond the 80-pixel reach, so the marker
    // stays and the status reports that none is near.
    state = apply_shortcut(std::move(state), panorama, Shortcut::RemoveMarker, CanvasBox{},
                           Point{300, 200});
    EXPECT_EQ(state.markers.size(), 1u);
    EXPECT_EQ(state.status, NO_MARKER_NEAR);
    // (150, 230) is √(50² + 30²) ≈ 58.3 pixels away, inside the reach, so the marker is removed.
    state = apply_shortcut(std::move(state), panorama, Shortcut::RemoveMarker, CanvasBox{},
                           Point{150, 230});
    EXPECT_TRUE(state.markers.empty());
    EXPECT_EQ(state.status, MARKER_REMOVED);
}

TEST(Shortcuts, HelpTogglesAndEscapeClosesOverlays) {
    Panorama panorama;
    PageState state = with_photo();
    // Each Help press flips help_open.
    state = apply_shortcut(std::move(state), panorama, Shortcut::Help, CanvasBox{}, std::nullopt);
    EXPECT_TRUE(state.help_open);
    state = apply_shortcut(std::move(state), panorama, Shortcut::Help, CanvasBox{}, std::nullopt);
    EXPECT_FALSE(state.help_open);
    // With both the help and the Find Peak search open, a single Escape closes both.
    state.help_open = true;
    state.find_peak = FindPeak{10, 10, 0, 0, "mat"};
    state = apply_shortcut(std::move(state), panorama, Shortcut::Escape, CanvasBox{}, std::nullopt);
    EXPECT_FALSE(state.help_open);
    EXPECT_FALSE(state.find_peak);
}

TEST(Shortcuts, EscapeCancelsAMarkerDragWhereItStarted) {
    // The canvas forgets the drag: the pointer still held moves nothing and drops nothing.
    DragState drag;
    const Point marker{100, 100};
    // Pointer 1 goes down on the marker; the span views the single Point in place as the positions
    // pointer_down may grab.
    ASSERT_TRUE(pointer_down(drag, {1, marker}, std::span(&marker, 1)));
    // A 20-pixel move with the pointer still down turns the press into a drag, so a gesture comes
    // back.
    ASSERT_TRUE(pointer_move(drag, {1, {120, 100}}, false));
    EXPECT_TRUE(cancel_drag(drag));
    // After the cancel, the held pointer only hovers, and releasing it yields no gesture.
    std::optional<Gesture> after = pointer_move(drag, {1, {140, 100}}, false);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kind, Gesture::Kind::Hover);
    EXPECT_FALSE(pointer_up(drag, {1, {140, 100}}));
    EXPECT_FALSE(cancel_drag(drag)); // nothing under way

    // The page puts the marker back, without a fit.
    PageState state = with_photo();
    state.markers = {Marker{10, 20, 3}, Marker{30, 40, 5}};
    state.fit_info = "fit: az 1.00°";
    const std::vector<Marker> placed = state.markers;
    // Two move_marker calls play the drag's moves. cancel_marker_drag must then bring back the
    // markers as first placed, clear markers_before_drag and leave fit_info as it was.
    state = move_marker(std::move(state), 1, 20, 0);
    state = move_marker(std::move(state), 1, 20, 5);
    state = cancel_marker_drag(std::move(state));
    EXPECT_EQ(state.markers, placed);
    EXPECT_FALSE(state.markers_before_drag);
    EXPECT_EQ(state.fit_info, "fit: az 1.00°");
}

} // namespace
} // namespace tarnik
