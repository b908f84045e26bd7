/*
 * Keeps an undo and redo history of whole page states, each paired with the panorama's camera.
 * follow starts a fresh history whenever the photo or hill list changes, and commit calls it
 * before pushing the present onto undo, only when the user's fields or the camera differ. undo and
 * redo share travel, which commits pending changes, swaps the present with the top of one stack
 * and pushes the old present onto the other. restore then writes the chosen entry back into the
 * state and the panorama.
 */
#include "interface/logic/history.hpp"

#include <utility>

namespace tarnik {

namespace {

HistoryEntry entry_of(const PageState& state, const Panorama& panorama) {
    return HistoryEntry{state, panorama.params};
}

// Exact equality on these seven camera fields decides, so even a tiny slider change counts as a
// different view.
bool same_camera(const ViewParams& a, const ViewParams& b) {
    return a.c_view == b.c_view && a.scale == b.scale && a.c_pitch == b.c_pitch &&
           a.c_roll == b.c_roll && a.k0 == b.k0 && a.k1 == b.k1 && a.x0 == b.x0;
}

bool same_user_view(const HistoryEntry& a, const PageState& state, const ViewParams& camera) {
    return user_view_fields(a.state) == user_view_fields(state) && same_camera(a.camera, camera);
}

bool same_subject(const PageState& a, const PageState& b) {
    return a.photo_id == b.photo_id && a.hills_version == b.hills_version;
}

// The user's part of `past` put back into `state`, its camera into the panorama.
PageState restore(PageState state, Panorama& panorama, const HistoryEntry& past) {
    // Assigning through the tuple of references copies only the named user fields; zoom and
    // everything else not named stays as it is.
    user_view_fields(state) = user_view_fields(past.state);
    state.fit_info = past.state.fit_info;
    // A saved pre-drag list belongs to the markers being replaced, not to the restored ones.
    state.markers_before_drag.reset();
    // A projection_index of 1 means cylindrical; every other index means rectilinear.
    const ProjectionType type =
        state.projection_index == 1 ? ProjectionType::Cylindrical : ProjectionType::Rectilinear;
    if (panorama.projection_type != type) {
        set_projection(panorama, type);
        state.layout_tick += 1; // the compass's scale changes with the projection
    }
    panorama.params = past.camera;
    update_visible_mountains(panorama);
    return state;
}

// Undo and redo alike: changes not yet committed become a step, then the latest entry of `from`
// becomes the present and the present goes onto `to`.
PageState travel(History& history, std::vector<HistoryEntry>& from, std::vector<HistoryEntry>& to,
                 PageState state, Panorama& panorama) {
    // Committing first means undo right after an uncommitted change takes back that change.
    // Because commit also clears redo, a redo after new changes finds its stack empty.
    commit(history, state, panorama);
    if (from.empty()) return state;
    to.push_back(std::move(*history.present));
    history.present = std::move(from.back());
    from.pop_back();
    return restore(std::move(state), panorama, *history.present);
}

} // namespace

void follow(History& history, const PageState& state, const Panorama& panorama) {
    // With the same photo and hill list the history stays; otherwise earlier entries could name
    // hills by indices that now mean other hills.
    if (history.present && same_subject(history.present->state, state)) return;
    history = History{};
    history.present = entry_of(state, panorama);
}

void commit(History& history, const PageState& state, const Panorama& panorama) {
    follow(history, state, panorama);
    if (same_user_view(*history.present, state, panorama.params)) return;
    history.undo.push_back(std::move(*history.present));
    // Erasing the front drops the oldest step, so the 101st step pushes out the first.
    if (history.undo.size() > HISTORY_STEPS) history.undo.erase(history.undo.begin());
    history.redo.clear();
    history.present = entry_of(state, panorama);
}

PageState undo(History& history, PageState state, Panorama& panorama) {
    return travel(history, history.undo, history.redo, std::move(state), panorama);
}

PageState redo(History& history, PageState state, Panorama& panorama) {
    return travel(history, history.redo, history.undo, std::move(state), panorama);
}

} // namespace tarnik
