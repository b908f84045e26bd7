#pragma once
// The control panel on the left and the controls that float over the canvas. Rendering is a
// pure function of the page state; the handlers, made once, turn each control's report into an
// action.

#include "interface/browser/dom.hpp"
#include "interface/browser/loaders.hpp"
#include "interface/logic/page_state.hpp"

#include <functional>
#include <vector>

namespace tarnik::web {

// The online peaks' controls, which the application carries out.
struct PeakControls {
    std::function<void()> fetch, forget, clear;
    std::function<void(std::string typed)> source;
    std::function<void(bool on)> automatic;
};

// What the panel asks of the application besides actions on the state.
struct PanelServices {
    Dispatch dispatch;
    // Ends an undoable step after the actions dispatched for it (see logic/history).
    std::function<void()> commit;
    std::function<CanvasBox()> canvas_box;
    std::function<void(const val& file)> open_photo;
    std::function<void()> save_photo;
    // The terrain source's controls.
    std::function<void()> fetch_terrain;
    std::function<void()> cancel_terrain;
    std::function<void()> clear_terrain_cache;
    std::function<void(std::string address)> set_terrain_source;
    std::function<void(bool on)> fetch_automatically;
    // "Align to terrain", and the undo control of its result line.
    std::function<void()> align_to_terrain;
    std::function<void()> undo;
    PeakControls peaks;
    // The Export section's nodes, added among the photo's sections.
    std::function<void(std::vector<VNode>& out, const PageState& state)> add_export;
};

class ControlPanel {
  public:
    explicit ControlPanel(PanelServices services);
    ControlPanel(const ControlPanel&) = delete;
    ControlPanel& operator=(const ControlPanel&) = delete;

    // The aside with every control, in document order.
    VNode render(const PageState& state) const;

    // The show-controls button (while the panel is hidden) and the status overlay, which stand
    // before the canvas in the canvas area.
    std::vector<VNode> render_canvas_overlays(const PageState& state) const;

    // The zoom buttons over the canvas (with a photo).
    VNode render_zoom_control() const;

    // The photo picker, as "Open image…" opens it.
    void open_image_picker() const;

  private:
    void add_sections(std::vector<VNode>& out, const PageState& state) const;
    void add_database_button(std::vector<VNode>& out) const;
    VNode render_distortion(const PageState& state) const;
    void add_track_section(std::vector<VNode>& out, const PageState& state) const;
    void add_terrain_section(std::vector<VNode>& out, const PageState& state) const;
    void add_terrain_source(std::vector<VNode>& out, const PageState& state) const;
    void add_alignment(std::vector<VNode>& out, const PageState& state) const;
    void add_online_peaks(std::vector<VNode>& out, const PageState& state) const;

    PanelServices services_;
    TrackLoader tracks_;
    // Filled by patching, which renders do not otherwise change.
    mutable ElementRef image_input_, gpx_input_, db_input_, tiles_input_;

    Handler hide_controls_, show_controls_, zoom_in_, zoom_out_;
    Handler open_image_, image_chosen_, fit_, save_;
    Handler open_gpx_, gpx_chosen_, open_db_, db_chosen_, open_tiles_, tiles_chosen_;
    Handler latitude_, longitude_, height_, gps_paste_;
    Handler azimuth_, focal_, pitch_, roll_, visibility_, label_size_, track_width_;
    Handler projection_, fit_distortion_, profile_name_, save_profile_, load_profile_,
        saved_profile_;
    Handler show_hidden_, show_labels_, use_terrain_, clock_offset_, place_from_track_;
    Handler commit_; // a slider let go
    Handler fetch_terrain_, cancel_terrain_, clear_terrain_cache_, terrain_source_, fetch_auto_;
    Handler align_, undo_alignment_, show_photo_skyline_;
    Handler fetch_peaks_, forget_peaks_, clear_peaks_, peak_source_, peaks_automatic_;
};

} // namespace tarnik::web
