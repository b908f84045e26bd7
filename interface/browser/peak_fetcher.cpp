/*
 * Fetches the summits a view lacks, area by area, and joins them into the state in one step. begin
 * starts a Run under a new id; next_area looks the current area's URL up in the store, falls back
 * to ask_server on a miss or an unreadable entry, and take appends each area's summits before
 * looping back. Only when got holds every area does one dispatch hand them all over. Each callback
 * compares its run's id with run_, so raising run_ in begin or forget silences every reply of
 * older runs.
 */
#include "interface/browser/peak_fetcher.hpp"

#include "core/numbers.hpp"
#include "interface/browser/app.hpp"
#include "interface/browser/bridge.hpp"
#include "interface/browser/js.hpp"

#include <emscripten.h>

// Given a handle to a view over the answer's bytes, returns an object whose ok, coords, text and
// remark fields read_answer takes apart.
extern "C" emscripten::EM_VAL tarnik_js_overpass_summits(emscripten::EM_VAL bytes);

namespace tarnik::web {

namespace {

// An answer read: its summits and the server's remark, or nothing when it is not the JSON of an
// Overpass API server. The browser's JSON parser reads it; the module gets plain records.
struct ReadAnswer {
    FetchedSummits summits;
    std::string remark;
};

// The bytes are handed over as a view into module memory. The coordinates are then copied from the
// JS array into the vector with one set call, which is skipped for an empty array.
std::optional<ReadAnswer> read_answer(const Bytes& bytes) {
    val view(emscripten::typed_memory_view(bytes.size(), bytes.data()));
    val flat = val::take_ownership(tarnik_js_overpass_summits(view.as_handle()));
    if (!flat["ok"].as<bool>()) return std::nullopt;
    const val coords_js = flat["coords"];
    std::vector<double> coords(coords_js["length"].as<std::size_t>());
    if (!coords.empty())
        val(emscripten::typed_memory_view(coords.size(), coords.data()))
            .call<void>("set", coords_js);
    const std::vector<SummitRecord> records =
        summit_records(coords, flat["text"].as<std::string>());
    return ReadAnswer{summits_from_records(records), flat["remark"].as<std::string>()};
}

// A detail that is not a number gives 0, so "429" yields 429 but a text detail yields 0.
int status_of(const std::string& detail) {
    std::optional<double> status = parse_decimal(detail);
    return status ? static_cast<int>(*status) : 0;
}

} // namespace

// One fetch: the areas of a view, those in hand so far, and how it tells the user.
struct PeakFetcher::Run {
    // The value of run_ when the run began; once run_ moves on, every callback of this run returns
    // at once.
    std::uint32_t id;
    std::string source;
    std::string host;
    std::vector<PeakArea> areas;
    // Kept in the order of areas, so got.size() is also the index of the area fetched next.
    std::vector<AreaSummits> got;
    bool told;    // the user sees its progress and outcome (not so a restore from the store)
    bool network; // it may ask the server (a restore takes only what the store holds)
};

PeakFetcher::PeakFetcher(Dispatch dispatch)
    : dispatch_(std::move(dispatch)),
      cache_(PEAK_CACHE_NAME, PEAK_CACHE_BOOK_KEY, PEAK_CACHE_LIMIT) {}

// When the reload is started, nothing is put into the state, since the page is being replaced.
void PeakFetcher::start_up() {
    const KeyedStorage storage = keyed_storage();
    const SourceSetting setting = load_source_setting(storage, PEAK_SOURCE_KEY);
    const std::optional<std::string> asked = url_param(PEAK_PARAM);
    const std::string source = source_in_effect(asked, setting, DEFAULT_PEAK_SOURCE);
    const bool allowed = source_allowed(source);
    if (!allowed && !asked && !setting.address.empty() &&
        reload_with_param(PEAK_PARAM, setting.address))
        return;
    // Only the exact text "1" counts; a missing key reads as "" and so as not wanted.
    const bool wanted = storage.get(PEAKS_WANTED_KEY).value_or("") == "1";
    dispatch_([&](PageState&& s, Panorama&) {
        PagePeaks& peaks = s.peaks;
        peaks.field = setting.address;
        peaks.source = source;
        peaks.from_link = asked.has_value() && source != setting.address;
        peaks.automatic = setting.automatic;
        peaks.blocked = !allowed;
        peaks.wanted = wanted;
        peaks.cache_bytes = cache_.bytes();
        return s;
    });
}

// An empty missing list forgets the last viewpoint, so a viewpoint met again later is handled
// anew. The pair of doubles is compared exactly. The same flag gives told and network: a silent
// restore neither reports nor asks the server.
void PeakFetcher::view_changed(const PageState& state) {
    const PagePeaks& peaks = state.peaks;
    if (peaks.missing.empty()) {
        handled_at_.reset();
        return;
    }
    const std::pair<double, double> at{peaks.missing_lat, peaks.missing_lon};
    if (!peaks.wanted || peaks.fetching || handled_at_ == at) return;
    const bool ask_server = fetch_peaks_without_asking(state);
    begin(peaks, ask_server, ask_server);
}

// A blocked source ends in a failure line naming the host; nothing is stored and no run starts.
void PeakFetcher::fetch(const PageState& state) {
    if (state.peaks.blocked) {
        return dispatch_([host = peak_host(state.peaks)](PageState&& s, Panorama&) {
            return peak_fetch_failed(std::move(s), "Peaks: this page's security policy does not "
                                                   "allow connecting to " +
                                                       host);
        });
    }
    store_wanted(true);
    begin(state.peaks, true, true);
}

// cancel_ stops a server request still in flight. handled_at_ and run_ change even when the view
// lacks nothing, so the older run is ignored from here on.
void PeakFetcher::begin(const PagePeaks& peaks, bool told, bool network) {
    cancel_();
    // Each viewpoint is fetched for once without being asked: a failure is not tried again and
    // again.
    handled_at_ = std::pair{peaks.missing_lat, peaks.missing_lon};
    auto run = std::make_shared<Run>(
        Run{++run_, peaks.source, peak_host(peaks), peaks.missing, {}, told, network});
    if (run->areas.empty()) return;
    if (told) {
        dispatch_([n = run->areas.size()](PageState&& s, Panorama&) {
            return peak_fetch_started(std::move(s), n);
        });
    }
    next_area(run);
}

// When the count matches, the whole of got is moved into the state, and the time that dispatch
// took is logged with the summit count.
void PeakFetcher::next_area(const std::shared_ptr<Run>& run) {
    if (run->id != run_) return;
    if (run->got.size() == run->areas.size()) {
        std::size_t summits = 0;
        for (const AreaSummits& area : run->got)
            summits += area.summits->hills.size();
        // The join and the view computed again, timed for make bench.
        const double start = emscripten_get_now();
        dispatch_([run](PageState&& s, Panorama& p) {
            return peaks_arrived(std::move(s), p, std::move(run->got), run->told);
        });
        const double took = emscripten_get_now() - start;
        val::global("console").call<void>("log", "Peaks joined: " + std::to_string(summits) +
                                                     " summits in " + fixed(took, 1) + " ms");
        return;
    }
    // The URL is that of the area at index got.size(). A readable stored answer is taken; an
    // unreadable one is dropped and fetched again when the run may use the network.
    const std::string url = overpass_url(run->source, run->areas[run->got.size()]);
    cache_.get(url, [this, run, url](std::optional<Bytes> kept) {
        if (run->id != run_) return;
        if (kept) {
            if (std::optional<ReadAnswer> answer = read_answer(*kept))
                return take(run, std::move(answer->summits));
            cache_.drop(url);
        }
        // A restore joins nothing unless the store holds every area.
        if (run->network) ask_server(run, url, false);
    });
}

// cancel_ becomes this request's cancel. The answer is read only when the transfer had no problem,
// so judge_reply sees whether it was readable and the server's remark. A Retry comes back here
// with retried set to true.
void PeakFetcher::ask_server(const std::shared_ptr<Run>& run, const std::string& url,
                             bool retried) {
    cancel_ = fetch_online(
        url, ANSWER_WAIT_MS,
        [this, run, url, retried](FetchOutcome outcome) {
            if (run->id != run_) return;
            OverpassReply reply;
            reply.problem = outcome.problem;
            reply.status = status_of(outcome.detail);
            reply.retry_after_s = outcome.retry_after_s;
            std::optional<ReadAnswer> answer;
            if (outcome.problem == FetchProblem::none) {
                answer = read_answer(outcome.bytes);
                reply.readable = answer.has_value();
                if (answer) reply.remark = answer->remark;
            }
            const ReplyVerdict verdict = judge_reply(reply, retried, run->host);
            switch (verdict.next) {
            case ReplyVerdict::Next::Use:
                cache_.put(url, outcome.bytes);
                return take(run, std::move(answer->summits));
            case ReplyVerdict::Next::Retry:
                // The id is checked again after the wait, since another run may have begun
                // meanwhile.
                return when_settled(delay_promise(verdict.wait_ms), [this, run, url](JsOutcome) {
                    if (run->id == run_) ask_server(run, url, true);
                });
            // After a failure nothing calls next_area again, so got stays short and none of the
            // run's areas join.
            case ReplyVerdict::Next::Fail:
                return dispatch_([message = verdict.message](PageState&& s, Panorama&) {
                    return peak_fetch_failed(std::move(s), message);
                });
            }
        },
        MAX_ANSWER_BYTES);
}

// The summits belong to the area at index got.size(). Progress reports done and total, e.g. 2 and
// 4 after the second of four areas, along with the store's current size.
void PeakFetcher::take(const std::shared_ptr<Run>& run, FetchedSummits summits) {
    run->got.push_back(AreaSummits{run->areas[run->got.size()],
                                   std::make_shared<const FetchedSummits>(std::move(summits))});
    if (run->told) {
        dispatch_([done = run->got.size(), n = run->areas.size(),
                   bytes = cache_.bytes()](PageState&& s, Panorama&) {
            s.peaks.cache_bytes = bytes;
            return peak_fetch_progress(std::move(s), done, n);
        });
    }
    next_area(run);
}

// Raising run_ silences pending store reads, requests and retry waits. The stored wish is cleared,
// so view_changed fetches nothing until peaks are wanted again.
void PeakFetcher::forget() {
    cancel_();
    ++run_;
    store_wanted(false);
    handled_at_.reset();
    dispatch_([](PageState&& s, Panorama& p) { return forget_online_peaks(std::move(s), p); });
}

// The size is read inside the callback, after the store has been emptied.
void PeakFetcher::clear_cache() {
    cache_.clear([this] {
        dispatch_([bytes = cache_.bytes()](PageState&& s, Panorama&) {
            s.peaks.cache_bytes = bytes;
            s.peaks.line = "Stored peaks cleared.";
            return s;
        });
    });
}

// The typed text is first tried on a copy. When neither source nor field changes but a line is
// produced, only that line is shown and nothing is saved. Otherwise the setting is saved, the same
// change is applied to the live state, and a failed save or a blocked source replaces the line.
void PeakFetcher::set_source(const std::string& typed, const PageState& state) {
    PageState next = set_peak_source(state, typed);
    if (next.peaks.source == state.peaks.source && next.peaks.field == state.peaks.field &&
        !next.peaks.line.empty())
        return dispatch_([line = next.peaks.line](PageState&& s, Panorama&) {
            s.peaks.line = line;
            return s;
        });
    Status saved = save_source_setting(keyed_storage(), PEAK_SOURCE_KEY,
                                       SourceSetting{next.peaks.field, next.peaks.automatic});
    const bool allowed = source_allowed(next.peaks.source);
    // Lets view_changed handle the current viewpoint again with the new source.
    handled_at_.reset();
    dispatch_([typed, allowed, saved](PageState&& s, Panorama&) {
        s = set_peak_source(std::move(s), typed);
        s.peaks.blocked = !allowed;
        if (!saved) {
            s.peaks.line = "Peak source not saved: " + saved.error();
        } else if (!allowed) {
            s.peaks.line = "Peak source saved; reload the page to fetch from " + peak_host(s.peaks);
        }
        return s;
    });
}

// Saves the field with the new switch; turning it on also marks peaks as wanted. The reset lets
// the next view_changed act at the current viewpoint.
void PeakFetcher::set_automatic(bool on, const PageState& state) {
    save_source_setting(keyed_storage(), PEAK_SOURCE_KEY, SourceSetting{state.peaks.field, on});
    if (on) store_wanted(true);
    handled_at_.reset();
    dispatch_(
        [on](PageState&& s, Panorama&) { return set_fetch_peaks_automatically(std::move(s), on); });
}

// Read back by start_up, where only "1" means wanted.
void PeakFetcher::store_wanted(bool wanted) {
    keyed_storage().set(PEAKS_WANTED_KEY, wanted ? "1" : "0");
}

} // namespace tarnik::web
