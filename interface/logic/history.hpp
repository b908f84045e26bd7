#pragma once
// Undo and redo. The history keeps whole past page states (with the panorama's camera, which
// lives outside the page state), never inverse operations: undoing a step puts the user's part
// of an earlier state back.
//
// What a step is. A step is one finished user intent that changes how the photo is read:
//   - adding a marker (a click on a dot, a peak chosen in Find Peak), dropping a dragged marker,
//     removing markers (right click, Delete);
//   - a change of the orientation controls (Azimuth, Focal, Pitch, Roll: committed when the
//     slider is let go, one step per drag) and a compass drag (one step when released);
//   - the projection, "Fit distortion" and a distortion profile loaded into the view;
//   - the alignment of the view.
// The browser layer records a step with `commit` right after such an intent, and only then;
// everything else (zoom and pan, hovering, messages, loading tracks or tiles, the display
// switches) is not a step and is never undone. A new intent that should be undoable joins with
// one `commit` call where it is dispatched.
//
// What a step restores: the fields `user_view_fields` names, the fit line and the camera. A
// feature whose state the user should be able to take back adds its field to
// `user_view_fields` (one line); everything not named there is left as it is by undo and redo.
//
// A new photo or a new hill list (a new `photo_id` or `hills_version`) starts a new history:
// markers of an earlier photo or list mean nothing for the new one.

#include "core/panorama.hpp"
#include "interface/logic/page_state.hpp"

#include <cstddef>
#include <optional>
#include <tuple>
#include <vector>

namespace tarnik {

// Steps kept for undo; older ones are forgotten.
inline constexpr std::size_t HISTORY_STEPS = 100;

// The user's part of the page that a step takes back, as references into `state` (const when
// the state is). The camera (the panorama's view parameters) and the fit line come with it.
template <class State> auto user_view_fields(State& state) {
    return std::tie(state.markers, state.params.azimuth, state.params.focal_35mm,
                    state.params.pitch, state.params.roll, state.projection_index,
                    state.fit_distortion);
}

// One recorded state: the whole page state and the camera it showed.
struct HistoryEntry {
    PageState state;
    ViewParams camera;
};

struct History {
    std::vector<HistoryEntry> undo;      // oldest first
    std::vector<HistoryEntry> redo;      // the most recently undone last
    std::optional<HistoryEntry> present; // the state of the last step (or of the photo's load)
};

// Follows every stored state: a new photo or hill list starts the history afresh with `state`
// as its present; nothing happens otherwise.
void follow(History& history, const PageState& state, const Panorama& panorama);

// A step finished: when the user's part of `state` or the camera differs from the present, the
// present becomes an undo step, the redo steps are dropped and `state` is the new present.
void commit(History& history, const PageState& state, const Panorama& panorama);

// Ctrl+Z: changes not yet committed become a step first; then the user's part of the previous
// step is put back into `state` and the panorama. Without a previous step nothing changes.
PageState undo(History& history, PageState state, Panorama& panorama);

// Ctrl+Shift+Z, Ctrl+Y: the most recently undone step again. Changes made since the undo drop
// the undone steps (they are committed first), so redo then changes nothing.
PageState redo(History& history, PageState state, Panorama& panorama);

} // namespace tarnik
