#pragma once
// The application component: every piece of application state, the page it renders, its
// start-up effects and the handlers that change it.

#include "core/hill.hpp"
#include "core/metadata.hpp"
#include "core/panorama.hpp"
#include "core/profile.hpp"
#include "interface/browser/dom.hpp"
#include "interface/logic/state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnik::web {

// The first value of a parameter of the page URL's query, percent-decoded; the empty text for a
// name without a value; nothing when absent or unreadable.
std::optional<std::string> url_param(std::string_view name);

// The distortion profiles saved in this browser, in stored order; none when nothing is stored.
ProfileList load_prefs();

class App {
  public:
    explicit App(Root& root);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    VNode render();

  private:
    // The lists the canvas view draws, rebuilt on every render.
    struct CanvasLists {
        std::vector<DotView> dots;
        std::vector<MarkerView> markers;
        std::vector<TrackView> track;
    };

    void update_view(const std::function<ViewState(ViewState)>& change);
    void fit_to_window();
    void fit_photo_to_window(const val& bitmap);

    void start_shipped_list_load();
    void load_picked_list_file(const val& file);
    void after_list_loaded();

    void start_url_photo();
    void open_photo_file(const val& file);
    void load_image(Bytes bytes, std::string file_name);

    void watch_window_size();
    void watch_canvas_size();
    void count_resize();

    VNode render_panel();
    VNode render_canvas_area();

    Root& root_;
    // The state, in the order of creation; effects are declared in render in that order too.
    State<std::optional<val>> image;
    State<ViewState> view;
    Cell<ViewState> view_cell;
    State<std::string> status;
    State<std::string> db_status;
    State<std::string> fit_info;
    State<std::uint32_t> layout_tick;
    ElementRef canvas_ref;
    ElementRef image_input_ref;
    Cell<Panorama> panorama;
    State<std::vector<Marker>> markers;
    State<bool> fit_distortion;
    State<std::uint32_t> projection_index;
    ElementRef projection_select_ref;
    State<std::optional<std::string>> hover;
    State<UiParams> params;
    State<std::pair<std::uint32_t, std::uint32_t>> image_size;
    State<std::optional<FindPeak>> find_peak;
    State<bool> show_hidden;
    State<bool> show_labels;
    State<bool> sidebar_open;
    State<std::vector<std::size_t>> track_hills;
    State<double> track_width;
    ElementRef gpx_input_ref;
    ElementRef db_input_ref;
    Cell<bool> view_touched;
    Cell<Overrides> overrides;
    Cell<std::optional<std::pair<Bytes, std::string>>> image_file;
    Cell<ImageMetaData> metadata;
    State<std::string> profile_entry;
    State<std::vector<std::string>> profile_names;
    Cell<bool> overwrite_armed;
    Cell<std::uint32_t> resize_count;

    CanvasLists canvas_lists_;
    std::optional<val> canvas_observer_;

    // Handlers made once, so that renders hand the same objects to the page.
    Handler on_hide_controls_;
    Handler on_show_controls_;
    Handler on_open_image_;
    Handler on_image_chosen_;
    Handler on_open_db_;
    Handler on_db_chosen_;
    Handler on_dragover_;
    Handler on_drop_;
};

} // namespace tarnik::web
