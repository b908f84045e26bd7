/*
 * Builds the sidebar of controls and the overlays on the canvas as virtual nodes, drawn from the
 * page state. The constructor creates every event handler once. Each handler turns a browser event
 * into an Action passed to the dispatch from PanelServices, or into a call on one of those
 * services. The render methods only choose which elements to show and attach the stored handlers,
 * so a render creates no handlers. Some handlers go through step, which commits an undoable step
 * after the dispatch. The hidden file inputs are held in element refs and opened by visible
 * buttons that click them.
 */
#include "interface/browser/panel.hpp"

#include "core/numbers.hpp"
#include "interface/browser/bridge.hpp"
#include "interface/browser/widgets.hpp"
#include "interface/logic/align_actions.hpp"
#include "interface/logic/build_info.hpp"
#include "interface/logic/online_peaks.hpp"
#include "interface/logic/panel_actions.hpp"
#include "interface/logic/terrain_actions.hpp"
#include "interface/logic/terrain_fetch.hpp"
#include "interface/logic/track_actions.hpp"
#include "interface/logic/view_actions.hpp"
#include "interface/logic/view_math.hpp"

namespace tarnik::web {

namespace {

// Always shown, in the footer, together with the terrain attribution.
constexpr const char* ATTRIBUTION =
    "Peak data (c) GeoNames (www.geonames.org), licensed under CC BY 4.0, and (c) OpenStreetMap "
    "contributors, available under the Open Database License (ODbL 1.0). Made with Natural "
    "Earth.";

// Footer hints; they are shown whether or not a photo is loaded.
constexpr const char* HINT =
    "Hover a dot to see the peak · click to mark it (or pick from the list) · drag to adjust · "
    "right-click to remove.";
constexpr const char* FIT_HINT =
    "The view is fitted as soon as markers are placed; more markers improve the fit.";

// A link to the project's page when the build names one, plain text otherwise.
VNode subtitle() {
    const char* words = "Photogrammetry for Mountain Images";
    if (PROJECT_URL.empty()) return text_element("p", "tag", words);
    // rel noopener noreferrer stops the page opened in the new tab from reaching this one through
    // window.opener, and sends it no referrer.
    return h("a")
        .cls("tag")
        .attr("href", std::string(PROJECT_URL))
        .attr("target", "_blank")
        .attr("rel", "noopener noreferrer")
        .child(text(words));
}

// The ref lets click_on open this input's picker from a visible button.
VNode hidden_file_input(const char* accept, ElementRef& ref, const Handler& change) {
    return h("input")
        .attr("type", "file")
        .attr("accept", accept)
        .cls("hidden-file")
        .ref(ref)
        .on("change", change);
}

// The input sits inside the label, so a click on the caption toggles the box; "checked" is set as
// a property, which makes a re-render override the box's current state, whereas an attribute would
// only set its default.
VNode checkbox_row(const char* caption, bool checked, const Handler& change) {
    return h("label")
        .cls("row")
        .child(h("input").attr("type", "checkbox").prop("checked", checked).on("change", change))
        .child(text(caption));
}

Handler on_checked(std::function<void(bool)> report) {
    // The new state of the box is read from the event target after it has toggled.
    return make_handler(
        [report = std::move(report)](val event) { report(event["target"]["checked"].as<bool>()); });
}

Handler click_on(const ElementRef& ref) {
    // The ref is captured by reference, so it must outlive the handler; here both are members of
    // the same panel. Before the input is mounted a click does nothing.
    return make_handler([&ref](val) {
        if (ref.present()) ref.element.call<void>("click");
    });
}

// A file input's change: the first chosen file, if any.
Handler on_file(std::function<void(const val& file)> open, bool clear) {
    // Only the first chosen file is opened. With clear false, choosing the same file again fires
    // no change event.
    return make_handler([open = std::move(open), clear](val event) {
        val input = event["target"];
        if (auto file = first_file(input["files"])) open(*file);
        // Cleared, the input reports the same file again when it is chosen again.
        if (clear) input.set("value", "");
    });
}

std::string degrees_readout(double value) {
    // One digit is passed to fixed, and a degree sign follows.
    return fixed(value, 1) + "°";
}

} // namespace

ControlPanel::ControlPanel(PanelServices services)
    : services_(std::move(services)), tracks_(services_.dispatch) {
    // A reference into services_, which lives as long as the panel; every lambda below copies the
    // dispatch instead of holding this reference.
    const Dispatch& dispatch = services_.dispatch;
    // An undoable step: the action, then the step is committed.
    const Dispatch step = [dispatch, commit = services_.commit](Action action) {
        dispatch(action);
        commit();
    };
    // The handler ignores its event and dispatches the same fixed action on every click.
    auto act = [dispatch](auto action) {
        return make_handler([dispatch, action](val) { dispatch(action); });
    };
    // A plain dispatch, not an undoable step; the orientation sliders are also given commit_ as
    // their own handler.
    auto control = [dispatch](Control which) {
        return on_number([dispatch, which](double value) {
            // Capturing by reference works because an Action runs only inside the dispatch call
            // that receives it, while which and value are still alive.
            dispatch([&](PageState&& s, Panorama& p) {
                return set_control(std::move(s), p, which, value);
            });
        });
    };

    commit_ = make_handler([commit = services_.commit](val) { commit(); });
    hide_controls_ =
        act([](PageState&& s, Panorama&) { return show_controls(std::move(s), false); });
    show_controls_ =
        act([](PageState&& s, Panorama&) { return show_controls(std::move(s), true); });
    auto zoom = [this, dispatch](double factor) {
        return make_handler([this, dispatch, factor](val) {
            // The canvas box is read at click time, inside the handler, so the zoom uses the
            // canvas's current size.
            dispatch([factor, box = services_.canvas_box()](PageState&& s, Panorama&) {
                return zoom_by(std::move(s), factor, box);
            });
        });
    };
    zoom_in_ = zoom(ZOOM_STEP);
    // The reciprocal step, so one zoom in followed by one zoom out brings the zoom back to where
    // it was.
    zoom_out_ = zoom(1 / ZOOM_STEP);

    // Also run by open_image_picker, with no event.
    open_image_ = click_on(image_input_);
    image_chosen_ = on_file(services_.open_photo, false);
    fit_ = make_handler([this, dispatch](val) {
        dispatch([box = services_.canvas_box()](PageState&& s, Panorama&) {
            return fit_view(std::move(s), box);
        });
    });
    save_ = make_handler([this](val) { services_.save_photo(); });
    open_gpx_ = click_on(gpx_input_);
    // Cleared after each choice, so choosing the same GPX again reloads it; a newer file
    // supersedes one still being read by tracks_.
    gpx_chosen_ = on_file([this](const val& file) { tracks_.open_file(file); }, true);
    open_db_ = click_on(db_input_);
    db_chosen_ = on_file([dispatch](const val& file) { load_list_file(file, dispatch); }, false);
    open_tiles_ = click_on(tiles_input_);
    // Every chosen tile file is passed on together; the input is then cleared so the same set can
    // be chosen again.
    tiles_chosen_ = make_handler([dispatch](val event) {
        val input = event["target"];
        load_tile_files(all_files(input["files"]), dispatch);
        input.set("value", "");
    });

    latitude_ = control(Control::Latitude);
    longitude_ = control(Control::Longitude);
    height_ = control(Control::Height);
    gps_paste_ = on_text([dispatch](std::string pasted) {
        dispatch([&](PageState&& s, Panorama& p) { return paste_gps(std::move(s), p, pasted); });
    });
    azimuth_ = control(Control::Azimuth);
    focal_ = control(Control::Focal);
    pitch_ = control(Control::Pitch);
    roll_ = control(Control::Roll);
    visibility_ = control(Control::Visibility);
    label_size_ = control(Control::LabelSize);
    track_width_ = control(Control::TrackWidth);

    // The chosen value is the option's value, "0" or "1", and the change is committed as an
    // undoable step.
    projection_ = on_text([step](std::string chosen) {
        step(
            [&](PageState&& s, Panorama& p) { return choose_projection(std::move(s), p, chosen); });
    });
    fit_distortion_ = on_checked([step](bool on) {
        step([=](PageState&& s, Panorama& p) { return set_fit_distortion(std::move(s), p, on); });
    });
    // Each keystroke only edits the stored name; nothing is saved until Save is pressed.
    profile_name_ = make_handler([dispatch](val event) {
        std::string typed = event["target"]["value"].as<std::string>();
        dispatch([&](PageState&& s, Panorama&) { return edit_profile_name(std::move(s), typed); });
    });
    // Saving uses a plain dispatch, while loading and picking a saved profile below go through
    // step and can be undone.
    save_profile_ = act([](PageState&& s, Panorama& p) {
        return save_profile_pressed(std::move(s), p, profile_storage());
    });
    load_profile_ = make_handler([step](val) {
        step([](PageState&& s, Panorama& p) {
            return load_profile_pressed(std::move(s), p, profile_storage());
        });
    });
    saved_profile_ = on_text([step](std::string name) {
        step([&](PageState&& s, Panorama& p) {
            return choose_saved_profile(std::move(s), p, profile_storage(), name);
        });
    });
    // The display switches and the clock offset below use a plain dispatch, not step.
    show_hidden_ = on_checked([dispatch](bool on) {
        dispatch([=](PageState&& s, Panorama&) {
            return set_display(std::move(s), DisplaySwitch::ShowHidden, on);
        });
    });
    show_labels_ = on_checked([dispatch](bool on) {
        dispatch([=](PageState&& s, Panorama&) {
            return set_display(std::move(s), DisplaySwitch::ShowLabels, on);
        });
    });
    clock_offset_ = on_text([dispatch](std::string typed) {
        dispatch([&](PageState&& s, Panorama&) { return edit_clock_offset(std::move(s), typed); });
    });
    place_from_track_ =
        act([](PageState&& s, Panorama& p) { return place_at_track_time(std::move(s), p); });
    use_terrain_ = on_checked([dispatch](bool on) {
        dispatch([=](PageState&& s, Panorama& p) { return set_use_terrain(std::move(s), p, on); });
    });
    // These handlers only call the services and never dispatch an action themselves.
    fetch_terrain_ = make_handler([this](val) { services_.fetch_terrain(); });
    cancel_terrain_ = make_handler([this](val) { services_.cancel_terrain(); });
    clear_terrain_cache_ = make_handler([this](val) { services_.clear_terrain_cache(); });
    terrain_source_ =
        on_text([this](std::string address) { services_.set_terrain_source(std::move(address)); });
    fetch_auto_ = on_checked([this](bool on) { services_.fetch_automatically(on); });
    align_ = make_handler([this](val) { services_.align_to_terrain(); });
    undo_alignment_ = make_handler([this](val) { services_.undo(); });
    show_photo_skyline_ = on_checked([dispatch](bool on) {
        dispatch(
            [=](PageState&& s, Panorama&) { return set_show_photo_skyline(std::move(s), on); });
    });
    // The handlers hold copies of the PeakControls callbacks, not this reference.
    const PeakControls& peaks = services_.peaks;
    fetch_peaks_ = make_handler([fetch = peaks.fetch](val) { fetch(); });
    forget_peaks_ = make_handler([forget = peaks.forget](val) { forget(); });
    clear_peaks_ = make_handler([clear = peaks.clear](val) { clear(); });
    peak_source_ = on_text(peaks.source);
    peaks_automatic_ = on_checked(peaks.automatic);
}

VNode ControlPanel::render(const PageState& state) const {
    // The "collapsed" class is added while the sidebar is closed; a canvas overlay then offers the
    // button that reopens it.
    VNode aside = h("aside")
                      .cls(state.sidebar_open ? "sidebar" : "sidebar collapsed")
                      .child(h("button")
                                 .cls("collapse-btn")
                                 .attr("title", "Hide controls")
                                 .attr("aria-label", "Hide controls")
                                 .on("click", hide_controls_)
                                 .child(text("◀")))
                      .child(h("h1").child(text("tarnik")))
                      .child(subtitle())
                      .child(button("Open image…", open_image_).key("open"));
    // Refers to the aside's own child list, so later pushes add to the built element.
    std::vector<VNode>& out = aside.children;
    if (state.has_photo()) {
        out.push_back(button("Fit to window", fit_).key("fit"));
        out.push_back(button("Save image…", save_).key("save"));
    }
    // The hidden inputs are rendered with or without a photo, so their refs stay present and the
    // picker can open at any time.
    out.push_back(hidden_file_input("image/*", image_input_, image_chosen_).key("image-input"));
    out.push_back(
        hidden_file_input(".gpx,application/gpx+xml", gpx_input_, gpx_chosen_).key("gpx-input"));
    // The same status also appears on the canvas, from render_canvas_overlays.
    out.push_back(text_element("p", "status", state.status).key("status"));
    out.push_back(text_element("p", "hint", state.db_status).key("db-status"));
    // With a photo, the list button comes near the end of the sections; both paths use the same
    // keys for it and its input.
    if (state.has_photo()) {
        add_sections(out, state);
    } else {
        // A list may be chosen before any photo.
        add_database_button(out);
    }
    // Keyed so that it stays one element as the sections above it appear and disappear.
    VNode footer = h("div")
                       .cls("infofoot")
                       .key("footer")
                       .child(text_element("p", "hint dim", std::string(VERSION_LINE)))
                       .child(text_element("p", "hint", HINT))
                       .child(text_element("p", "hint dim", FIT_HINT))
                       .child(text_element("p", "hint dim", ATTRIBUTION))
                       .child(text_element("p", "hint dim", TERRAIN_ATTRIBUTION));
    // Due while summits fetched from OpenStreetMap are in use.
    if (online_peaks_in_use(state))
        footer = std::move(footer).child(text_element("p", "hint dim", OSM_ATTRIBUTION));
    out.push_back(std::move(footer));
    return aside;
}

void ControlPanel::add_database_button(std::vector<VNode>& out) const {
    // Shown in both branches of render under the keys "db" and "db-input", so the input element is
    // kept when a photo arrives.
    out.push_back(button("Load alternative hill database…", open_db_).cls("secondary").key("db"));
    out.push_back(hidden_file_input(".dat,.gz,.gzip,application/gzip", db_input_, db_chosen_)
                      .key("db-input"));
}

// Every element carries a key: the sections come and go with the photo, and none of their
// fields may be reused for another control.
void ControlPanel::add_sections(std::vector<VNode>& out, const PageState& state) const {
    const UiParams& p = state.params;
    out.push_back(section("Viewpoint"));
    // Coordinates step by 0.00001 and show 5 decimals; the height steps by whole metres.
    out.push_back(num_item({"Latitude", p.latitude, 0.00001, 5, latitude_}).key("lat"));
    out.push_back(num_item({"Longitude", p.longitude, 0.00001, 5, longitude_}).key("lon"));
    out.push_back(num_item({"Height (m)", p.height, 1, 0, height_}).key("height"));
    // The second value is the placeholder and shows the expected "latitude,longitude" form.
    out.push_back(text_item({"GPS paste", "47.676,13.32042", gps_paste_}).key("gps"));

    out.push_back(section("Orientation"));
    // Only the four orientation sliders are given commit_; their ranges are 0–360 for azimuth,
    // 1–300 mm for focal, −40–20 for pitch and −10–10 for roll.
    out.push_back(slider_item({"Azimuth", degrees_readout(p.azimuth), p.azimuth, 0, 360, 0.01,
                               azimuth_, commit_})
                      .key("azimuth"));
    out.push_back(slider_item({"Focal (35mm)", fixed(p.focal_35mm, 1) + " mm", p.focal_35mm, 1, 300,
                               0.01, focal_, commit_})
                      .key("focal"));
    out.push_back(
        slider_item({"Pitch", degrees_readout(p.pitch), p.pitch, -40, 20, 0.01, pitch_, commit_})
            .key("pitch"));
    out.push_back(
        slider_item({"Roll", degrees_readout(p.roll), p.roll, -10, 10, 0.01, roll_, commit_})
            .key("roll"));

    out.push_back(section("Projection"));
    // The option values "0" and "1" line up with projection_index, which picks the selected
    // option.
    out.push_back(select_box("projection", "Projection",
                             {{"0", "Normal (rectilinear)"}, {"1", "Panorama (cylindrical)"}},
                             static_cast<std::size_t>(state.projection_index), projection_));
    out.push_back(render_distortion(state));

    out.push_back(section("Display"));
    out.push_back(
        checkbox_row("Show hidden peaks", state.show_hidden, show_hidden_).key("show-hidden"));
    out.push_back(
        checkbox_row("Show peak labels", state.show_labels, show_labels_).key("show-labels"));
    // Visibility runs from 0.01 to 0.1 in steps of 0.001; neither this slider nor label size (8–28
    // px) is given commit_.
    out.push_back(slider_item({"Visibility", visibility_readout(p.visibility), p.visibility, 0.01,
                               0.1, 0.001, visibility_})
                      .key("visibility"));
    out.push_back(slider_item({"Label size", fixed(p.label_size, 0) + " px", p.label_size, 8, 28, 1,
                               label_size_})
                      .key("label-size"));
    // The hint depends on the marker count and the current zoom.
    out.push_back(
        text_element("p", "hint", markers_zoom_hint(state.markers.size(), state.view.zoom))
            .key("zoom-hint"));
    // Shown only after a fit has produced a line.
    if (!state.fit_info.empty())
        out.push_back(text_element("p", "fitinfo", state.fit_info).key("fit-info"));

    // The order of these calls is the order of the sections in the sidebar.
    add_track_section(out, state);
    add_terrain_section(out, state);
    add_online_peaks(out, state);
    services_.add_export(out, state);
    add_database_button(out);
    // The hovered peak, when there is one, always comes last.
    if (state.hover) out.push_back(text_element("p", "hover", *state.hover).key("hover"));
}

void ControlPanel::add_track_section(std::vector<VNode>& out, const PageState& state) const {
    out.push_back(section("Track"));
    out.push_back(button("Load GPX Track…", open_gpx_).key("gpx"));
    // The width slider, from 50 to 1000 m in steps of 10, appears only while the track has hills.
    if (!state.track_hills.empty()) {
        out.push_back(slider_item({"Track width", fixed(state.track_width, 0) + " m",
                                   state.track_width, 50, 1000, 10, track_width_})
                          .key("track-width"));
    }
    if (std::string place = track_place_line(state); !place.empty())
        out.push_back(text_element("p", "hint", std::move(place)).key("track-place"));
    const TrackTimeOffer offer = track_time_offer(state);
    // The clock offset field and the place button appear only when the track offers a time match.
    if (!offer.shown) return;
    out.push_back(h("label")
                      .cls("numrow")
                      .key("clock-offset")
                      .child(h("span").child(text("Clock offset (camera − UTC)")))
                      .child(h("input")
                                 .attr("type", "text")
                                 .attr("placeholder", "+02:00")
                                 .prop("value", state.clock_offset)
                                 .on("input", clock_offset_)));
    // A non-empty reason disables the button and is also shown below it as a hint.
    out.push_back(button(PLACE_FROM_TRACK, place_from_track_)
                      .prop("disabled", !offer.reason.empty())
                      .key("place-from-track"));
    if (!offer.reason.empty())
        out.push_back(text_element("p", "hint", offer.reason).key("place-reason"));
}

void ControlPanel::add_terrain_section(std::vector<VNode>& out, const PageState& state) const {
    out.push_back(section("Terrain"));
    out.push_back(button("Load terrain tiles…", open_tiles_).key("tiles"));
    // The "multiple" attribute lets several tiles be chosen at once; tiles_chosen_ reads them all.
    out.push_back(hidden_file_input(".hgt,.gz,.zip", tiles_input_, tiles_chosen_)
                      .attr("multiple", "")
                      .key("tiles-input"));
    add_terrain_source(out, state);
    // The terrain line and the use switch appear only once some tile has loaded.
    if (!state.terrain.loaded.empty()) {
        out.push_back(text_element("p", "hint", terrain_line(state.terrain)).key("terrain-line"));
        out.push_back(
            checkbox_row("Use terrain", state.terrain.use, use_terrain_).key("use-terrain"));
        if (std::string lifted = lifted_line(state.terrain); !lifted.empty())
            out.push_back(text_element("p", "hint", std::move(lifted)).key("terrain-lifted"));
    }
    add_alignment(out, state);
}

// "Align to terrain" (disabled with its reason while it cannot run), the last run's line with
// its undo control, and the switch for the skyline found in the photo.
void ControlPanel::add_alignment(std::vector<VNode>& out, const PageState& state) const {
    const PageAlign& align = state.align;
    const std::string blocker = align_blocker(state);
    // An empty blocker means the alignment can run; otherwise the button is disabled and the
    // blocker becomes its tooltip.
    VNode align_button =
        button(ALIGN_TO_TERRAIN, align_).key("align").prop("disabled", !blocker.empty());
    if (!blocker.empty()) align_button = std::move(align_button).attr("title", blocker);
    out.push_back(std::move(align_button));
    // While a run is in progress, the blocker is left out as a separate line and stays only in the
    // tooltip.
    if (!blocker.empty() && !align.running)
        out.push_back(text_element("p", "hint dim align-reason", blocker).key("align-reason"));
    if (std::string shown = alignment_line(state); !shown.empty()) {
        VNode line = h("p").cls("hint align-line").key("align-line").child(text(std::move(shown)));
        // The Undo link is added to the same paragraph only when the last run can be undone.
        if (alignment_undoable(state)) {
            line =
                std::move(line)
                    .child(text(" · "))
                    .child(
                        h("button").cls("link").on("click", undo_alignment_).child(text("Undo")));
        }
        out.push_back(std::move(line));
    }
    // Offered only when the skyline found belongs to the photo shown now, so one from an earlier
    // photo is never switched on.
    if (align.skyline && align.skyline_photo == state.photo_id) {
        out.push_back(checkbox_row(SHOW_PHOTO_SKYLINE, align.show_skyline, show_photo_skyline_)
                          .key("show-photo-skyline"));
    }
}

// What is fetched from the network, and only when asked: the coverage of the view, the offer (or
// the progress with Cancel), the source and its switch, and the cache of fetched tiles.
void ControlPanel::add_terrain_source(std::vector<VNode>& out, const PageState& state) const {
    const TerrainFetch& fetch = state.terrain.fetch;
    if (std::string coverage = coverage_line(state.terrain); !coverage.empty())
        out.push_back(text_element("p", "hint coverage", std::move(coverage)).key("coverage"));
    // While a fetch runs, its progress and Cancel replace the offer; with no fetch running, the
    // offer appears only when fetch_offer returns text.
    if (fetch.running) {
        out.push_back(h("div")
                          .cls("row gap fetching")
                          .key("fetching")
                          .child(text_element("p", "hint", fetch_progress_line(fetch)))
                          .child(button("Cancel", cancel_terrain_)));
    } else if (std::string offer = fetch_offer(state); !offer.empty()) {
        out.push_back(button(std::move(offer), fetch_terrain_).cls("fetch").key("fetch"));
    }
    out.push_back(checkbox_row("Fetch terrain automatically", fetch.automatic, fetch_auto_)
                      .key("fetch-auto"));
    // The default source is the placeholder; fetch.field is what was typed in the field.
    out.push_back(
        text_item({"Terrain source", DEFAULT_TERRAIN_SOURCE, terrain_source_, fetch.field})
            .key("terrain-source"));
    // The clear button appears only while fetched tiles are held.
    if (fetch.cache_bytes > 0) {
        out.push_back(button(clear_cache_label(fetch.cache_bytes), clear_terrain_cache_)
                          .cls("secondary")
                          .key("clear-terrain-cache"));
    }
}

// Summits from OpenStreetMap, fetched only when asked: the offer (what it sends, and to whom),
// the fetch's line, the switch, the source, and the summits and answers kept.
void ControlPanel::add_online_peaks(std::vector<VNode>& out, const PageState& state) const {
    const PagePeaks& peaks = state.peaks;
    out.push_back(section("Online peaks"));
    if (!peaks.line.empty())
        out.push_back(text_element("p", "hint peaks-line", peaks.line).key("peaks-line"));
    // The fetch button and its consent text appear together, only while no fetch runs and some
    // area still lacks peaks.
    if (!peaks.fetching && !peaks.missing.empty()) {
        out.push_back(
            button(fetch_button_text(peaks), fetch_peaks_).cls("fetch").key("fetch-peaks"));
        out.push_back(text_element("p", "hint dim", fetch_consent_text(peaks, peaks.missing))
                          .key("peaks-consent"));
    }
    out.push_back(checkbox_row("Fetch peaks automatically", peaks.automatic, peaks_automatic_)
                      .key("peaks-auto"));
    out.push_back(text_item({"Peak source", DEFAULT_PEAK_SOURCE, peak_source_, peaks.field})
                      .key("peak-source"));
    // Forget appears only while summits fetched from OpenStreetMap are in use, the same condition
    // that adds their attribution to the footer.
    if (online_peaks_in_use(state)) {
        out.push_back(
            button("Forget online peaks", forget_peaks_).cls("secondary").key("forget-peaks"));
    }
    if (peaks.cache_bytes > 0) {
        out.push_back(button(clear_peaks_label(peaks.cache_bytes), clear_peaks_)
                          .cls("secondary")
                          .key("clear-peaks"));
    }
}

VNode ControlPanel::render_distortion(const PageState& state) const {
    // A leading option with an empty value heads the list, ahead of the saved names.
    VNode names = h("select")
                      .cls("textinput")
                      .attr("aria-label", "Saved profiles")
                      .on("change", saved_profile_)
                      .child(option("", "saved profiles…", true));
    // One option per saved profile, in the order of the state's list.
    for (const std::string& name : state.profile_names)
        names = std::move(names).child(option(name, name, false));
    // The fieldset is disabled for the cylindrical projection (index 1), which by HTML rules
    // disables every control inside it.
    return h("fieldset")
        .cls("distortion")
        .key("distortion")
        .prop("disabled", state.projection_index == 1)
        .child(checkbox_row("Fit distortion (needs ≥ 4 markers)", state.fit_distortion,
                            fit_distortion_))
        .child(text_element("div", "subsection", "Distortion profiles"))
        .child(h("input")
                   .attr("type", "text")
                   .attr("placeholder", "profile name")
                   .attr("aria-label", "Profile name")
                   .cls("textinput")
                   .prop("value", state.profile_entry)
                   .on("input", profile_name_))
        .child(h("div")
                   .cls("row gap")
                   .child(button("Save", save_profile_))
                   .child(button("Load", load_profile_)))
        .child(std::move(names));
}

std::vector<VNode> ControlPanel::render_canvas_overlays(const PageState& state) const {
    std::vector<VNode> overlays;
    // The show-controls button exists only while the sidebar is collapsed.
    if (!state.sidebar_open) {
        overlays.push_back(h("button")
                               .cls("nav-toggle")
                               .key("show-controls")
                               .attr("title", "Show controls")
                               .attr("aria-label", "Show controls")
                               .on("click", show_controls_)
                               .child(text("☰")));
    }
    // The status is repeated on the canvas, so it stays visible when the sidebar is collapsed.
    overlays.push_back(text_element("div", "canvasstatus", state.status).key("canvas-status"));
    return overlays;
}

// Calls the stored handler directly; click_on ignores its event, so undefined is enough.
void ControlPanel::open_image_picker() const {
    (*open_image_)(val::undefined());
}

VNode ControlPanel::render_zoom_control() const {
    // The visible label is a symbol, so the name is given as both the tooltip and the accessible
    // label.
    auto zoom_button = [](const char* label, const char* name, const Handler& click) {
        return h("button")
            .attr("title", name)
            .attr("aria-label", name)
            .on("click", click)
            .child(text(label));
    };
    return h("div")
        .cls("zoomctrl")
        .key("zoom")
        .child(zoom_button("+", "Zoom in", zoom_in_))
        .child(zoom_button("−", "Zoom out", zoom_out_));
}

} // namespace tarnik::web
