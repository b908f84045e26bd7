#pragma once
// The application: owns the page state, the panorama and the decoded photo, renders the page
// from them and turns every user intent into an action on the state. Wiring only: the work is
// in interface/logic.

#include "core/panorama.hpp"
#include "interface/browser/aligner.hpp"
#include "interface/browser/canvas_view.hpp"
#include "interface/browser/compass_view.hpp"
#include "interface/browser/dom.hpp"
#include "interface/browser/export_view.hpp"
#include "interface/browser/find_peak_view.hpp"
#include "interface/browser/loaders.hpp"
#include "interface/browser/panel.hpp"
#include "interface/browser/peak_fetcher.hpp"
#include "interface/browser/terrain_fetcher.hpp"
#include "interface/logic/history.hpp"
#include "interface/logic/page_state.hpp"
#include "interface/logic/view_math.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnik::web {

// The first value of a parameter of the page URL's query, percent-decoded; the empty text for a
// name without a value; nothing when absent or unreadable.
std::optional<std::string> url_param(std::string_view name);

class App {
  public:
    explicit App(Root& root);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    VNode render();

  private:
    // Runs `action` on a copy of the state with the panorama borrowed, settles the view bound,
    // writes the action's console lines, stores the new state and schedules a render.
    void dispatch(Action action);
    // An undoable step (logic/history): the action, then the step is committed.
    void step(Action action);
    void commit_step();
    CanvasBox canvas_box() const;

    // A key pressed anywhere on the page: its shortcut, if it is one.
    void press_key(const val& event);

    void show_photo(val bitmap, std::shared_ptr<const PhotoFile> file);
    void save_photo();
    void start_url_photo();
    // The terrain source from the URL or storage; a stored source the page's policy does not
    // allow yet is asked for again through the URL, so that a host that builds the policy from
    // it (the desktop window) can allow it.
    void start_terrain_source();
    void fetch_terrain();
    void set_terrain_source(std::string address);
    void set_fetch_automatically(bool on);
    // "Align to terrain", clicked or due by itself.
    void align_to_terrain(bool automatic);

    Cleanup watch_canvas_size();

    VNode render_canvas_area();

    Root& root_;
    PageState state_;
    Cell<Panorama> panorama_;
    History history_;
    // Where the mouse pointer is over the photo (image frame), for Delete.
    std::optional<Point> pointer_;
    bool debug_ = false;

    // The decoded photo drawn for state_.photo_id.
    std::optional<val> bitmap_;

    ElementRef canvas_ref_;

    // One copy of each, handed to every part that dispatches or commits: one callable type each.
    Dispatch dispatcher_;
    std::function<void()> committer_;

    PhotoLoader photos_;
    TerrainFetcher terrain_;
    Aligner aligner_;
    // The viewpoint fetched for without asking last, so that failures are not fetched again and
    // again.
    std::optional<std::pair<double, double>> auto_fetched_at_;
    // The viewpoint whose cached tiles were loaded last.
    std::optional<std::pair<double, double>> restored_at_;
    PeakFetcher peaks_;
    CanvasView canvas_;
    CompassView compass_;
    ExportView export_;
    ControlPanel panel_;
    FindPeakView find_peak_;

    // Handlers made once, so that renders hand the same objects to the page.
    Handler on_dragover_, on_drop_, close_help_;
};

} // namespace tarnik::web
