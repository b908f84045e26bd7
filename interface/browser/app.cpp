/*
 * Wiring for the browser application. The constructor gives each view and loader callbacks that
 * turn user input into actions. Every action goes through dispatch, which runs it with the
 * panorama borrowed, recomputes the derived terrain and view data, stores the new state, tells the
 * history and schedules a render. After storing, dispatch restores cached terrain tiles and starts
 * automatic fetches once per viewpoint, and may start an automatic alignment. Undoable actions go
 * through step, which commits to the history after dispatching. render installs the window
 * listeners as effects and builds the page from the state.
 */
#include "interface/browser/app.hpp"

#include "core/numbers.hpp"
#include "interface/browser/bridge.hpp"
#include "interface/browser/help_view.hpp"
#include "interface/browser/js.hpp"
#include "interface/browser/panel.hpp"
#include "interface/logic/align_actions.hpp"
#include "interface/logic/compass.hpp"
#include "interface/logic/find_peak.hpp"
#include "interface/logic/marker_actions.hpp"
#include "interface/logic/online_peaks.hpp"
#include "interface/logic/panel_actions.hpp"
#include "interface/logic/photo_actions.hpp"
#include "interface/logic/shortcuts.hpp"
#include "interface/logic/terrain_actions.hpp"
#include "interface/logic/terrain_fetch.hpp"
#include "interface/logic/track_actions.hpp"
#include "interface/logic/track_views.hpp"
#include "interface/logic/url_params.hpp"
#include "interface/logic/view_actions.hpp"
#include "interface/logic/view_lists.hpp"
#include "interface/logic/view_math.hpp"

namespace tarnik::web {

namespace {

// The photo is fitted again once the page layout has settled (the panel may have collapsed).
constexpr int SETTLED_LAYOUT_MS = 120;

// Listens to the window's `event` until the cleanup runs.
Cleanup listen_to(val target, const char* event, std::function<void(val)> handle) {
    // The JS wrapper is made once and captured by the cleanup, so removeEventListener gets the
    // same function object that addEventListener got. A fresh wrapper would not match, and the
    // listener would stay attached.
    JsFunction listener = js_function(std::move(handle));
    target.call<void>("addEventListener", val(event), listener.function);
    return [target, event, listener] {
        target.call<void>("removeEventListener", val(event), listener.function);
        // The wrapper is released by its id only after it has been detached from the target.
        release_js_function(listener.id);
    };
}

Cleanup listen_to_window(const char* event, std::function<void(val)> handle) {
    return listen_to(val::global("window"), event, std::move(handle));
}

// A failed read or a non-number value gives NaN instead of throwing, so callers must accept NaN.
double window_number(const char* name) {
    JsOutcome value = try_get(val::global("window"), name);
    return value.ok && value.value.isNumber() ? value.value.as<double>() : NAN;
}

} // namespace

// Each JS step is guarded. A missing location, a non-string search, a failed URLSearchParams or a
// non-string get result (the name is absent) all give nullopt rather than an exception. For
// example, with the search "?debug", the name debug gives "", which still counts as present.
std::optional<std::string> url_param(std::string_view name) {
    JsOutcome location = try_get(val::global("window"), "location");
    if (!location.ok || location.value.isUndefined() || location.value.isNull())
        return std::nullopt;
    JsOutcome search = try_get(location.value, "search");
    if (!search.ok || !search.value.isString()) return std::nullopt;
    JsOutcome query = try_new(val::global("URLSearchParams"), {search.value});
    if (!query.ok) return std::nullopt;
    JsOutcome value = try_call(query.value, "get", {val(std::string(name))});
    if (!value.ok || !value.value.isString()) return std::nullopt;
    return value.value.as<std::string>();
}

// Members are built in their declaration order. dispatcher_, committer_ and canvas_ref_ are
// declared before the parts that receive them, so those parts get live objects. The captured this
// is only used once the callbacks fire.
App::App(Root& root)
    : root_(root), debug_(url_param("debug").has_value()),
      dispatcher_([this](Action a) { dispatch(a); }), committer_([this] { commit_step(); }),
      photos_([this](val bitmap, auto file) { show_photo(std::move(bitmap), std::move(file)); },
              [this](std::string status) {
                  // The action runs inside this dispatch call, so the status captured by reference
                  // is still alive when it is read.
                  dispatch([&](PageState&& state, Panorama&) {
                      return photo_failed(std::move(state), status);
                  });
              }),
      terrain_(dispatcher_), aligner_(dispatcher_, committer_), peaks_(dispatcher_),
      canvas_(root, canvas_ref_,
              CanvasCallbacks{
                  [this](double dx, double dy) {
                      // Pan deltas are dispatched without a commit, so a drag does not add one
                      // undo step per movement.
                      dispatch(
                          [=](PageState&& s, Panorama&) { return pan_by(std::move(s), dx, dy); });
                  },
                  [this](double x, double y, double factor) {
                      dispatch([=](PageState&& s, Panorama&) {
                          return zoom_about(std::move(s), x, y, factor);
                      });
                  },
                  [this](Point at) {
                      // A click either marks a hill or searches, and is committed as one undoable
                      // step.
                      step([=](PageState&& s, Panorama& p) {
                          return mark_or_search(std::move(s), p, at.x, at.y);
                      });
                  },
                  [this](std::size_t marker, double dx, double dy) {
                      dispatch([=](PageState&& s, Panorama&) {
                          return move_marker(std::move(s), marker, dx, dy);
                      });
                  },
                  [this] {
                      // The drag's moves were only dispatched; committing at the drop lets the
                      // whole drag undo as a single step.
                      step([](PageState&& s, Panorama& p) { return drop_marker(std::move(s), p); });
                  },
                  [this](Point at) {
                      step([=](PageState&& s, Panorama& p) {
                          return remove_near(std::move(s), p, at.x, at.y);
                      });
                  },
                  [this](Point at) {
                      // The position is stored before the early return, so Delete uses the latest
                      // pointer even when the hovered peak is unchanged.
                      pointer_ = at;
                      // Most moves stay over the same peak, or over none: the page shows that
                      // already.
                      if (hover_at(state_, panorama_.get(), at.x, at.y) == state_.hover) return;
                      // This is reached only when the peak under the pointer differs from
                      // state_.hover, so most moves cause no dispatch and no render.
                      dispatch([=](PageState&& s, Panorama& p) {
                          return hover(std::move(s), p, at.x, at.y);
                      });
                  },
                  [this] {
                      // The pointer left the canvas, so later shortcuts get no position. A
                      // dispatch happens only if a peak was hovered.
                      pointer_.reset();
                      if (!state_.hover) return;
                      dispatch([](PageState&& s, Panorama&) { return hover_end(std::move(s)); });
                  },
                  [this](double x, double y, double factor, double dx, double dy) {
                      dispatch([=](PageState&& s, Panorama&) {
                          return pinch_by(std::move(s), x, y, factor, dx, dy);
                      });
                  },
              }),
      compass_(
          root,
          [this](double heading) {
              // Each heading change is dispatched. The compass also holds committer_, so it
              // decides when a turn becomes an undo step.
              dispatch([=](PageState&& s, Panorama& p) {
                  return turn_to_heading(std::move(s), p, heading);
              });
          },
          committer_),
      export_(ExportServices{dispatcher_, [this]() -> const PageState& { return state_; },
                             [this]() -> const Panorama& { return panorama_.get(); },
                             [this] { return bitmap_; }}),
      panel_(PanelServices{
          dispatcher_, committer_, [this] { return canvas_box(); },
          [this](const val& file) { photos_.open_file(file); }, [this] { save_photo(); },
          [this] { fetch_terrain(); }, [this] { terrain_.cancel(); },
          [this] { terrain_.clear_cache(); },
          [this](std::string address) { set_terrain_source(std::move(address)); },
          [this](bool on) { set_fetch_automatically(on); }, [this] { align_to_terrain(false); },
          [this] {
              // Undo works on history_ through this; it is dispatched, not stepped, so undoing
              // records no new step.
              dispatch(
                  [this](PageState&& s, Panorama& p) { return undo(history_, std::move(s), p); });
          },
          PeakControls{[this] { peaks_.fetch(state_); }, [this] { peaks_.forget(); },
                       [this] { peaks_.clear_cache(); },
                       [this](std::string typed) { peaks_.set_source(typed, state_); },
                       [this](bool on) { peaks_.set_automatic(on, state_); }},
          [this](std::vector<VNode>& out, const PageState& state) {
              // The export section is rendered inside the panel from the state the panel is given.
              export_.add_section(out, state);
          }}),
      find_peak_(root, FindPeakCallbacks{
                           [this](std::size_t hill) {
                               // Choosing a peak from the search list is committed as an undoable
                               // step.
                               step([=](PageState&& s, Panorama& p) {
                                   return choose_peak(std::move(s), p, hill);
                               });
                           },
                           [this](std::string query) {
                               // The query is captured by reference and moved inside the action;
                               // this works because dispatch runs the action before returning.
                               dispatch([&](PageState&& s, Panorama&) {
                                   return search_peaks(std::move(s), std::move(query));
                               });
                           },
                           [this] {
                               dispatch([](PageState&& s, Panorama&) {
                                   return close_find_peak(std::move(s));
                               });
                           },
                       }) {
    // Started before the first render: a list that came in while the module compiled is loaded
    // at once, and the first render shows it.
    load_shipped_list(dispatcher_);
    // The browser only delivers drop to an element whose dragover default was prevented, so this
    // handler lets files be dropped onto the page.
    on_dragover_ = make_handler([](val event) { event.call<void>("preventDefault"); });
    close_help_ = make_handler([this](val event) {
        // Clicks inside the panel reach the backdrop too: only the backdrop and Close close it.
        std::string target = event["target"]["className"].as<std::string>();
        // The class name must equal one of these two names exactly; clicks on any other element,
        // including ones inside the panel, leave the help open.
        if (target != "helpbackdrop" && target != "helpclose") return;
        dispatch([](PageState&& s, Panorama&) { return show_help(std::move(s), false); });
    });
    on_drop_ = make_handler([this](val event) {
        event.call<void>("preventDefault");
        val transfer = event["dataTransfer"];
        // A drop without dataTransfer gives an empty list, which falls through to the
        // DROPPED_NOT_A_FILE status below.
        std::vector<val> files = transfer.isNull() || transfer.isUndefined()
                                     ? std::vector<val>{}
                                     : all_files(transfer["files"]);
        // Tile files go to the terrain; the first other file is taken as a photo.
        std::vector<val> tiles;
        std::optional<val> photo;
        for (val& file : files) {
            if (is_tile_file_name(file["name"].as<std::string>()))
                tiles.push_back(std::move(file));
            else if (!photo)
                photo = std::move(file);
        }
        // Tiles are loaded before the photo opens. For example, two tile files and two photos load
        // both tiles and open only the first photo.
        load_tile_files(tiles, dispatcher_);
        if (photo) return photos_.open_file(*photo);
        // The failure status appears only when the drop held neither a photo nor a tile file.
        if (tiles.empty()) {
            dispatch([](PageState&& s, Panorama&) {
                return photo_failed(std::move(s), DROPPED_NOT_A_FILE);
            });
        }
    });
}

void App::dispatch(Action action) {
    PageState next = panorama_.borrow([&](Panorama& panorama) {
        // The derived data is rebuilt in a fixed order: track ground, then the view bound,
        // skyline, view cells and peak areas. Each refresh takes the state produced by the one
        // before it.
        PageState changed = refresh_track_ground(action(state_, panorama), panorama);
        // A photo bounds the view in rectilinear mode; the marked hills keep their positions.
        update_max_view_angle(panorama, changed.image_w, changed.markers);
        return refresh_peak_areas(
            refresh_view_cells(refresh_skyline(std::move(changed), panorama), panorama), panorama);
    });
    // Console lines are logged and cleared before the state is stored, so each line is printed
    // once and not carried into the next action.
    for (const std::string& line : next.console)
        val::global("console").call<void>("log", line);
    next.console.clear();
    state_ = std::move(next);
    // Every new state is passed to follow on the history; recording an undoable step is left to
    // commit_step.
    follow(history_, state_, panorama_.get());
    root_.schedule();
    const TerrainFetch& fetch = state_.terrain.fetch;
    // The viewpoint's cell coordinates key both the cache restore and the automatic fetch, so each
    // runs once per viewpoint and not on every dispatch.
    const std::pair<double, double> at{fetch.cells_lat, fetch.cells_lon};
    // Reading the cache involves no network, so a policy that blocks the source does not stop it.
    if (!fetch.view_cells.empty() && restored_at_ != at) {
        // The viewpoint is recorded before the template is read, so an unreadable source is not
        // tried again until the viewpoint changes.
        restored_at_ = at;
        if (auto source = read_terrain_template(fetch.source))
            terrain_.restore(source.value(), cells_to_fetch(state_, panorama_.get()),
                             fetch.cells_lat, fetch.cells_lon);
    }
    if (fetch_without_asking(state_)) {
        if (auto_fetched_at_ != at) {
            // The viewpoint is recorded before fetching, so a fetch that fails is not repeated on
            // each following dispatch; moving to other cells allows a new attempt.
            auto_fetched_at_ = at;
            fetch_terrain();
        }
    }
    // The peak fetcher is told of every new state and decides for itself whether to act.
    peaks_.view_changed(state_);
    // Automatic alignment needs a decoded photo as well as auto_align_due.
    if (bitmap_ && auto_align_due(state_)) align_to_terrain(true);
}

void App::align_to_terrain(bool automatic) {
    // Nothing starts without a bitmap or while align_blocker gives a reason text.
    if (!bitmap_ || !align_blocker(state_).empty()) return;
    aligner_.start(*bitmap_, state_, panorama_.get(), automatic);
}

void App::step(Action action) {
    // The commit comes after dispatch, so the step records the state the action produced.
    dispatch(action);
    commit_step();
}

void App::commit_step() {
    commit(history_, state_, panorama_.get());
}

void App::press_key(const val& event) {
    val target = event["target"];
    // Non-string values become "", for example when the event target has no tagName.
    auto text_of = [](const val& value) { return value.isString() ? value.as<std::string>() : ""; };
    const std::string tag = text_of(target["tagName"]);
    const std::string key = text_of(event["key"]);
    // The input type is read only for INPUT elements; other tags pass an empty type to focus_of.
    KeyPress press{key,
                   event["ctrlKey"].as<bool>(),
                   event["metaKey"].as<bool>(),
                   event["shiftKey"].as<bool>(),
                   event["altKey"].as<bool>(),
                   focus_of(tag, tag == "INPUT" ? text_of(target["type"]) : "",
                            target["isContentEditable"].isTrue())};
    std::optional<Shortcut> shortcut = shortcut_for(press);
    // Keys that are not shortcuts keep their default behaviour, because preventDefault runs only
    // after this check.
    if (!shortcut) return;
    event.call<void>("preventDefault");
    // Open, Save, Undo and Redo are handled here and return. Escape and every other shortcut
    // continue to apply_shortcut below.
    switch (*shortcut) {
    case Shortcut::Open:
        return panel_.open_image_picker();
    case Shortcut::Save:
        // Save with no photo still consumes the key but does nothing.
        if (state_.has_photo()) save_photo();
        return;
    case Shortcut::Undo:
        return dispatch(
            [this](PageState&& s, Panorama& p) { return undo(history_, std::move(s), p); });
    case Shortcut::Redo:
        return dispatch(
            [this](PageState&& s, Panorama& p) { return redo(history_, std::move(s), p); });
    case Shortcut::Escape:
        // Escape first ends a marker drag on the canvas, resetting the marker through
        // cancel_marker_drag, and then still reaches apply_shortcut.
        if (canvas_.cancel_drag()) {
            dispatch([](PageState&& s, Panorama&) { return cancel_marker_drag(std::move(s)); });
        }
        break;
    default:
        break;
    }
    const auto act = [&](PageState&& s, Panorama& p) {
        // pointer_ is passed as it is now and is empty after the pointer has left the canvas.
        return apply_shortcut(std::move(s), p, *shortcut, canvas_box(), pointer_);
    };
    // Of the shortcuts that reach this point, only RemoveMarker is committed as an undoable step.
    if (*shortcut == Shortcut::RemoveMarker) return step(act);
    dispatch(act);
}

CanvasBox App::canvas_box() const {
    // Before the canvas element is mounted, the default box size is used, so fitting a view still
    // has a size to work with.
    if (!canvas_ref_.present()) return CanvasBox{DEFAULT_BOX_W, DEFAULT_BOX_H};
    return CanvasBox{canvas_ref_.element["clientWidth"].as<double>(),
                     canvas_ref_.element["clientHeight"].as<double>()};
}

VNode App::render() {
    const Panorama& panorama = panorama_.get();
    // With a debug parameter in the URL, every render logs one debug line.
    if (debug_) {
        val::global("console").call<void>("log",
                                          debug_line(panorama, state_.image_w, state_.image_h));
    }
    // The cleanup returned from each effect is handed to the root, which uses it to remove the
    // listener.
    root_.effect("window size", {}, [this] {
        return listen_to_window("resize", [this](val) {
            dispatch([](PageState&& s, Panorama&) { return window_resized(std::move(s)); });
        });
    });
    // The canvases keep their sizes and the theme's colours until the layout tick moves; a change
    // of theme moves it as a change of size does.
    root_.effect("colour scheme", {}, [this] {
        // If matchMedia is missing, throws or returns nothing, no listener is added and an empty
        // Cleanup is returned.
        JsOutcome query =
            try_call(val::global("window"), "matchMedia", {val("(prefers-color-scheme: dark)")});
        if (!query.ok || query.value.isNull() || query.value.isUndefined()) return Cleanup{};
        return listen_to(query.value, "change", [this](val) {
            dispatch([](PageState&& s, Panorama&) { return window_resized(std::move(s)); });
        });
    });
    // The dependency on has_photo sets the observer up again when a photo appears, since
    // watch_canvas_size does nothing without one.
    root_.effect("canvas size", {state_.has_photo()}, [this] { return watch_canvas_size(); });
    root_.effect("keyboard", {}, [this] {
        return listen_to_window("keydown", [this](val event) { press_key(event); });
    });
    root_.effect("terrain source", {}, [this] {
        // The start-ups run from effects and leave nothing to undo, so their cleanups are empty.
        start_terrain_source();
        return Cleanup{};
    });
    root_.effect("peak source", {}, [this] {
        peaks_.start_up();
        return Cleanup{};
    });
    root_.effect("url photo", {}, [this] {
        start_url_photo();
        return Cleanup{};
    });

    // The handlers made in the constructor are reused, so every render hands the page the same
    // objects.
    VNode app = h("div")
                    .cls("app")
                    .on("dragover", on_dragover_)
                    .on("drop", on_drop_)
                    .child(panel_.render(state_))
                    .child(render_canvas_area());
    // The help overlay is appended after the panel and the canvas area.
    if (state_.help_open) app = std::move(app).child(render_help(close_help_));
    return app;
}

VNode App::render_canvas_area() {
    const Panorama& panorama = panorama_.get();
    VNode wrap = h("div").cls("canvaswrap");
    // The child order sets the DOM order: panel overlays, canvas layers, the find-peak view, then
    // the zoom control or the first screen.
    for (VNode& overlay : panel_.render_canvas_overlays(state_))
        wrap = std::move(wrap).child(std::move(overlay));
    std::vector<TrackView> track =
        build_track_views(panorama, state_.track_hills, state_.track_width, state_.view.zoom);
    // The props are rebuilt from the state and panorama on every render.
    CanvasProps props{bitmap_,
                      state_.photo_id,
                      state_.view,
                      static_cast<double>(state_.image_w),
                      static_cast<double>(state_.image_h),
                      build_marker_views(panorama, state_.markers),
                      std::move(track),
                      build_dot_views(panorama, state_.markers, state_.show_hidden),
                      build_skyline_views(panorama, state_.terrain),
                      build_photo_skyline_views(state_),
                      state_.layout_tick,
                      state_.params.label_size,
                      state_.show_labels};
    for (VNode& layer : canvas_.render(std::move(props)))
        wrap = std::move(wrap).child(std::move(layer));
    if (state_.find_peak) {
        // The find-peak view is rendered only while it is open, with items matched against its
        // current query.
        for (VNode& node : find_peak_.render(*state_.find_peak,
                                             find_peak_items(panorama, state_.find_peak->query)))
            wrap = std::move(wrap).child(std::move(node));
    }
    if (state_.has_photo()) {
        wrap = std::move(wrap).child(panel_.render_zoom_control());
    } else {
        wrap = std::move(wrap).child(render_first_screen());
    }
    VNode main = h("main").cls("main").child(std::move(wrap));
    if (state_.has_photo()) {
        // The compass appears only once a photo is shown.
        main = std::move(main).child(
            compass_.render(compass_data(panorama, state_), state_.layout_tick));
    }
    return main;
}

void App::show_photo(val bitmap, std::shared_ptr<const PhotoFile> file) {
    // The photo's size is read from the bitmap before it is moved into bitmap_. window_number may
    // give NaN here.
    DecodedPhoto photo{std::move(file),
                       bitmap["width"].as<std::uint32_t>(),
                       bitmap["height"].as<std::uint32_t>(),
                       window_number("innerWidth"),
                       tarnik::load_prefs(profile_storage()),
                       canvas_box()};
    // A running alignment is cancelled because it worked on the previous bitmap.
    aligner_.cancel();
    // Kept before the photo's state is stored: an alignment may start as soon as it is.
    if (bitmap_) bitmap_->call<void>("close");
    bitmap_ = std::move(bitmap);
    // photo is captured by reference; it outlives the action because dispatch runs the action
    // before returning.
    dispatch([&](PageState&& state, Panorama& panorama) {
        return remember_opened_view(open_photo(std::move(state), panorama, photo));
    });
    // The panel may collapse with this render; the box is measured again once it has.
    when_settled(delay_promise(SETTLED_LAYOUT_MS), [this](JsOutcome) {
        dispatch(
            [box = canvas_box()](PageState&& s, Panorama&) { return fit_view(std::move(s), box); });
    });
}

void App::save_photo() {
    SavedPhoto saved = tarnik::save_photo(state_, panorama_.get());
    // An encoding error is reported as a status, and nothing is downloaded.
    if (!saved.error.empty()) {
        return dispatch(
            [&](PageState&& s, Panorama&) { return photo_failed(std::move(s), saved.error); });
    }
    // Whether the download was offered is passed on, so the status can say so.
    Status offered = download(saved.bytes, saved.file_name, saved.mime_type);
    dispatch([&](PageState&& s, Panorama&) {
        return photo_saved(std::move(s), saved.file_name, offered);
    });
}

void App::start_url_photo() {
    std::optional<std::string> value = url_param("file");
    // A rejected file parameter stops here; the URL's view overrides are then not applied either.
    if (value && !file_param_accepted(*value)) {
        return dispatch([](PageState&& s, Panorama&) {
            return photo_failed(std::move(s), FILE_PARAM_REJECTED);
        });
    }
    // A link to the view of a photo from disk has no `file`: its view applies to the photo the
    // user opens.
    dispatch([overrides = read_overrides(url_param)](PageState&& s, Panorama&) {
        // The overrides are stored even without a file parameter; the following dispatch replaces
        // them only after a new read.
        s.overrides = overrides;
        return s;
    });
    // The overrides are already in the state when the photo load starts.
    if (value) photos_.open_url(*value);
}

void App::start_terrain_source() {
    const SourceSetting setting = load_source_setting(keyed_storage(), TERRAIN_SOURCE_KEY);
    const std::optional<std::string> asked = url_param(TERRAIN_PARAM);
    const std::string source = source_in_effect(asked, setting, DEFAULT_TERRAIN_SOURCE);
    const bool allowed = source_allowed(source);
    // The page reloads only for a stored, non-empty source that the policy blocks and that the URL
    // did not name. After the reload the URL names it, so there is no second reload. When the
    // reload starts, nothing is dispatched.
    if (!allowed && !asked && !setting.address.empty() &&
        reload_with_param(TERRAIN_PARAM, setting.address))
        return;
    dispatch([&](PageState&& s, Panorama&) {
        TerrainFetch& fetch = s.terrain.fetch;
        fetch.field = setting.address;
        fetch.source = source;
        // from_url is true only when the URL names a source other than the stored one.
        fetch.from_url = asked.has_value() && source != setting.address;
        fetch.automatic = setting.automatic;
        fetch.blocked = !allowed;
        // The cache size is copied into the state so the panel can show it.
        fetch.cache_bytes = terrain_.cache_bytes();
        return s;
    });
}

void App::fetch_terrain() {
    const TerrainFetch& fetch = state_.terrain.fetch;
    auto source = read_terrain_template(fetch.source);
    // An unreadable template becomes a status message, and nothing is fetched.
    if (!source) {
        return dispatch([error = source.error()](PageState&& s, Panorama&) {
            s.status = "Terrain source: " + error;
            return s;
        });
    }
    // A blocked source gives a status naming its host, and no request is made.
    if (fetch.blocked) {
        return dispatch([host = source.value().origin.host](PageState&& s, Panorama&) {
            s.status = "This page's security policy does not allow fetching terrain from " + host;
            return s;
        });
    }
    // The cells are computed from the current state and panorama at the moment of the call.
    terrain_.start(source.value(), cells_to_fetch(state_, panorama_.get()), fetch.cells_lat,
                   fetch.cells_lon);
}

void App::set_terrain_source(std::string address) {
    // The address is trimmed before it is saved and checked, so surrounding spaces do not make a
    // different source.
    const std::string typed(trim(address));
    // The saved setting keeps the current automatic flag.
    Status saved = save_source_setting(keyed_storage(), TERRAIN_SOURCE_KEY,
                                       SourceSetting{typed, state_.terrain.fetch.automatic});
    // An empty address means the default source, and the policy check uses that.
    const bool allowed = source_allowed(typed.empty() ? DEFAULT_TERRAIN_SOURCE : typed);
    dispatch([&](PageState&& s, Panorama&) {
        s = tarnik::set_terrain_source(std::move(s), typed);
        s.terrain.fetch.blocked = !allowed;
        // A storage failure is reported first. Otherwise, a blocked but readable source asks for a
        // reload, and an allowed one keeps the status set by set_terrain_source.
        if (!saved) {
            s.status = "Terrain source not saved: " + saved.error();
        } else if (!allowed && read_terrain_template(s.terrain.fetch.source)) {
            const auto origin = url_origin(s.terrain.fetch.source);
            // The host is named when the source has an origin; otherwise the message says "it".
            s.status = "Terrain source saved; reload the page to fetch from " +
                       (origin ? origin.value().host : std::string("it"));
        }
        return s;
    });
}

void App::set_fetch_automatically(bool on) {
    // The stored address is saved with the new flag. The state changes whatever the storage
    // returns.
    save_source_setting(keyed_storage(), TERRAIN_SOURCE_KEY,
                        SourceSetting{state_.terrain.fetch.field, on});
    dispatch([=](PageState&& s, Panorama&) {
        return tarnik::set_fetch_automatically(std::move(s), on);
    });
}

Cleanup App::watch_canvas_size() {
    // Without a photo or a mounted canvas nothing is observed; the effect's dependency on
    // has_photo runs this again later.
    if (!state_.has_photo() || !canvas_ref_.present()) return {};
    JsFunction reported = js_function([this](val) {
        // The box is measured each time the observer reports a change.
        dispatch([box = canvas_box()](PageState&& s, Panorama&) {
            return canvas_resized(std::move(s), box);
        });
    });
    val observer = val::global("ResizeObserver").new_(reported.function);
    observer.call<void>("observe", canvas_ref_.element);
    // The observer is disconnected before its callback is released, so it cannot report into a
    // released function.
    return [observer, reported] {
        observer.call<void>("disconnect");
        release_js_function(reported.id);
    };
}

} // namespace tarnik::web
