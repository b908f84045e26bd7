/*
 * Manages fetched OpenStreetMap summits in the page state: which areas of the viewpoint still need
 * fetching, how a server reply is judged, and how fetched summits join or leave the panorama's
 * hill list. Each joined area is recorded in state.peaks.joined. This lets areas_to_fetch and
 * peaks_arrived skip that area, and lets rejoin_online_peaks add the same summits again after the
 * list is replaced. Track points sit after all hills, so each change in the summit count shifts
 * state.track_hills by the number added or removed. After every join or removal the hill-database
 * line is rewritten, and the visibility threshold may be chosen again.
 */
#include "interface/logic/online_peaks.hpp"

#include "core/numbers.hpp"
#include "interface/logic/marker_actions.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

bool joined_already(const PagePeaks& peaks, PeakArea area) {
    return std::any_of(peaks.joined.begin(), peaks.joined.end(),
                       [&](const AreaSummits& joined) { return joined.area == area; });
}

std::vector<Hill> summits_of(std::span<const AreaSummits> areas) {
    std::vector<Hill> hills;
    for (const AreaSummits& area : areas)
        hills.insert(hills.end(), area.summits->hills.begin(), area.summits->hills.end());
    return hills;
}

// The track's points sit at the end of the hill list; they moved by `by` places.
void move_track(PageState& state, std::ptrdiff_t by) {
    // Example: track points at 500 and 501 become 520 and 521 after 20 summits are added; a
    // negative `by` shifts them back down, which the signed cast allows.
    for (std::size_t& index : state.track_hills)
        index = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(index) + by);
}

// The fewest peaks a photo's view should show; auto_visibility aims at this many.
constexpr std::size_t FEW_PEAKS = 12;

// The visibility threshold was chosen for the hills before the change. It is chosen again for a
// photo whose view showed too few peaks with it (`too_few`), unless the page URL fixed it; a view
// that showed enough keeps it, since choosing computes the close hills several times over.
void choose_visibility_again(PageState& state, Panorama& panorama, bool too_few) {
    // Nothing changes when the view already showed enough peaks, when there is no photo, or when
    // the page URL set the threshold.
    if (!too_few || !state.has_photo() || state.overrides.vis) return;
    auto_visibility(panorama);
    // Example: a ratio of 0.03 gives 0.08. Ratios at or below 0.01 give the 0.1 cap, and ratios at
    // or above 0.1 give the 0.01 floor.
    state.params.visibility = std::clamp(0.11 - panorama.height_dist_ratio, 0.01, 0.1);
}

void write_database_line(PageState& state) {
    // Without a list line there is nothing to extend, so db_status keeps its value.
    if (!state.peaks.list_line.empty())
        state.db_status = hill_database_line(state.peaks.list_line, state.peaks.in_use);
}

} // namespace

bool online_peaks_in_use(const PageState& state) {
    return state.peaks.in_use > 0;
}

std::string_view hill_source(const Hill& hill) {
    return (hill.flags & FETCHED) ? OSM_SOURCE_NAME : "";
}

std::vector<PeakArea> areas_to_fetch(const PageState& state, const Panorama& panorama) {
    if (!state.has_photo()) return {};
    std::vector<PeakArea> areas = peak_areas_for_view(panorama.view_lat, panorama.view_lon);
    // Areas already joined are removed, so returning to a view never asks for the same area twice.
    std::erase_if(areas, [&](PeakArea area) { return joined_already(state.peaks, area); });
    return areas;
}

PageState refresh_peak_areas(PageState state, const Panorama& panorama) {
    state.peaks.missing = areas_to_fetch(state, panorama);
    // The viewpoint is stored with the list to record which view the missing areas were computed
    // for.
    state.peaks.missing_lat = panorama.view_lat;
    state.peaks.missing_lon = panorama.view_lon;
    return state;
}

std::string peak_host(const PagePeaks& peaks) {
    Result<UrlOrigin> origin = url_origin(peaks.source);
    // A source that does not parse as an address is shown as typed.
    return origin ? origin.value().host : peaks.source;
}

std::string fetch_button_text(const PagePeaks& peaks) {
    return "Fetch peaks for this view from " + peak_host(peaks);
}

std::string fetch_consent_text(const PagePeaks& peaks, const std::vector<PeakArea>& areas) {
    return "Sends the viewpoint's area (" + peak_areas_region(areas) + ") to " + peak_host(peaks) +
           "; the answers are kept in this browser.";
}

std::string clear_peaks_label(std::uint64_t bytes) {
    return "Clear stored peaks (" + megabytes(bytes) + ")";
}

bool fetch_peaks_without_asking(const PageState& state) {
    const PagePeaks& peaks = state.peaks;
    // All conditions must hold: a source given by a link, a blocked source or a fetch already
    // running each prevent an automatic fetch.
    return peaks.wanted && peaks.automatic && !peaks.from_link && !peaks.blocked && !peaks.fetching;
}

std::string hill_database_line(const std::string& list_line, std::size_t in_use) {
    // With fetched summits in use, the grouped count and the source name follow the list's own
    // line.
    if (in_use == 0) return list_line;
    return list_line + " + " + grouped(in_use) + " from " + OSM_SOURCE_NAME;
}

std::vector<SummitRecord> summit_records(std::span<const double> coords, std::string_view text) {
    std::vector<SummitRecord> records;
    std::size_t at = 0;
    // Each record takes one latitude and longitude pair. The loop ends when fewer than two
    // coordinates are left or the text is used up.
    for (std::size_t i = 0; i + 1 < coords.size() && at < text.size(); i += 2) {
        const std::size_t end = text.find('\x1E', at);
        std::string_view record = text.substr(at, end - at);
        // A last record without an end mark runs to the end of the text, and moving `at` there
        // ends the loop.
        at = end == std::string_view::npos ? text.size() : end + 1;
        const std::size_t split = record.find('\x1F');
        // A record without the name and height split mark is skipped, but its coordinate pair is
        // still used up, so later pairs stay aligned with their records.
        if (split == std::string_view::npos) continue;
        records.push_back(SummitRecord{coords[i], coords[i + 1],
                                       std::string(record.substr(0, split)),
                                       std::string(record.substr(split + 1))});
    }
    return records;
}

ReplyVerdict judge_reply(const OverpassReply& reply, bool retried, std::string_view host_view) {
    using Next = ReplyVerdict::Next;
    const std::string host(host_view);
    auto fail = [](std::string text) { return ReplyVerdict{Next::Fail, 0, "Peaks: " + text}; };
    const std::string not_json =
        "the answer from " + host + " is not the JSON of an Overpass API server";
    switch (reply.problem) {
    case FetchProblem::none:
        // Even without a transport problem, the answer must have read as Overpass JSON.
        if (!reply.readable) return fail(not_json);
        // The server ends an answer it could not finish with a remark, after what it found so
        // far: a part is not the answer.
        if (reply.remark.find("runtime error") != std::string::npos)
            return fail(host + " could not finish the query (" + reply.remark + ")");
        return ReplyVerdict{Next::Use, 0, ""};
    case FetchProblem::offline:
        return fail("no connection to " + host + " (offline?)");
    case FetchProblem::interrupted:
        return fail("the answer from " + host + " broke off");
    case FetchProblem::timeout:
        // The wait is shown in whole seconds, truncated.
        return fail("no answer from " + host + " within " + std::to_string(ANSWER_WAIT_MS / 1000) +
                    " s");
    case FetchProblem::too_large:
        // Shifting right by 20 gives whole MB, so the 32 MB limit is shown as 32.
        return fail("the answer from " + host + " is larger than " +
                    std::to_string(MAX_ANSWER_BYTES >> 20) + " MB and was not used");
    case FetchProblem::web_page:
        return fail(host + " sent a web page instead of an answer");
    case FetchProblem::damaged:
        return fail(not_json);
    case FetchProblem::blocked:
        return fail("this page's security policy does not allow connecting to " + host);
    case FetchProblem::not_found:
    // not_found and http both go on to the status check below.
    case FetchProblem::http:
        break;
    }
    // Only 429 and 504 count as busy; every other status fails at once.
    const bool busy = reply.status == 429 || reply.status == 504;
    if (!busy) return fail(host + " answered HTTP " + std::to_string(reply.status));
    // Example: a Retry-After of 0.2 s waits 1000 ms and one of 90 s waits 60000 ms; without the
    // header the wait is BUSY_WAIT_MS.
    const int wait_ms = reply.retry_after_s >= 0
                            ? static_cast<int>(std::clamp(reply.retry_after_s, 1.0, 60.0) * 1000)
                            : BUSY_WAIT_MS;
    // There is only one retry: a second busy answer fails.
    if (!retried) return ReplyVerdict{Next::Retry, wait_ms, ""};
    return fail(host + " is too busy (HTTP " + std::to_string(reply.status) +
                "), also when asked again; try again later");
}

PageState peak_fetch_started(PageState state, std::size_t areas) {
    state.peaks.fetching = true;
    state.peaks.wanted = true;
    // Progress starts at 0 of `areas`, so the line appears at once.
    return peak_fetch_progress(std::move(state), 0, areas);
}

PageState peak_fetch_progress(PageState state, std::size_t done, std::size_t areas) {
    state.peaks.line = "Fetching peaks: " + std::to_string(done) + " of " + std::to_string(areas) +
                       (areas == 1 ? " area" : " areas");
    return state;
}

PageState peaks_arrived(PageState state, Panorama& panorama, std::vector<AreaSummits> areas,
                        bool told) {
    state.peaks.fetching = false;
    std::erase_if(areas, [&](const AreaSummits& area) {
        // Areas without summits, and areas joined by another fetch while this one ran, are dropped
        // before anything is counted.
        return !area.summits || joined_already(state.peaks, area.area);
    });
    const std::vector<Hill> fetched = summits_of(areas);
    std::size_t without_height = 0;
    for (const AreaSummits& area : areas)
        without_height += area.summits->without_height;
    // The visible count is taken before the summits join, because the threshold was chosen for the
    // old list.
    const bool too_few = panorama.visible.size() < FEW_PEAKS;
    // Only summits actually added shift the track and count as in use; the rest are reported as
    // already listed.
    const std::size_t added = add_fetched_summits(panorama, fetched);
    move_track(state, static_cast<std::ptrdiff_t>(added));
    state.peaks.in_use += added;
    state.peaks.joined.insert(state.peaks.joined.end(), areas.begin(), areas.end());
    choose_visibility_again(state, panorama, too_few);
    write_database_line(state);

    std::string line = "Peaks from " + std::string(OSM_SOURCE_NAME) + ": " + grouped(added) +
                       " added for this view";
    if (const std::size_t listed = fetched.size() - added; listed > 0)
        line += ", " + grouped(listed) + " already listed";
    if (without_height > 0)
        line += ", " + grouped(without_height) + " without a usable height left out";
    // Answers taken from the store unasked update only the peaks line.
    if (told) state.status = line;
    state.peaks.line = std::move(line);
    return state;
}

PageState peak_fetch_failed(PageState state, std::string message) {
    state.peaks.fetching = false;
    state.peaks.line = message;
    state.status = std::move(message);
    return state;
}

PageState forget_online_peaks(PageState state, Panorama& panorama) {
    std::vector<Marker> kept;
    // Markers on fetched summits are found before the summits leave, while their indices still
    // point at them.
    std::copy_if(
        state.markers.begin(), state.markers.end(), std::back_inserter(kept),
        [&](const Marker& marker) { return !(panorama.hills[marker.hill].flags & FETCHED); });
    const bool markers_removed = kept.size() != state.markers.size();
    const std::size_t removed = remove_fetched_summits(panorama);
    state.hills_version += 1; // undo steps may name the summits that have gone
    move_track(state, -static_cast<std::ptrdiff_t>(removed));
    if (markers_removed) {
        state.markers_before_drag.reset();
        // Passing a copy lets `kept` be stored afterwards even when the fit fails and keeps the
        // old list.
        state = fit_to_markers(std::move(state), panorama, kept);
        // Whatever the fit came to, no marker may name a summit that has gone.
        state.markers = std::move(kept);
    }
    state.hover.reset();
    // Clearing `joined` means a later fetch asks for every area again and rejoin_online_peaks adds
    // nothing.
    state.peaks.joined.clear();
    state.peaks.in_use = 0;
    state.peaks.wanted = false;
    choose_visibility_again(state, panorama, panorama.visible.size() < FEW_PEAKS);
    write_database_line(state);
    state.peaks.line = "Online peaks forgotten: the hill database is the list alone again.";
    state.status = state.peaks.line;
    return state;
}

PageState rejoin_online_peaks(PageState state, Panorama& panorama) {
    const std::vector<Hill> fetched = summits_of(state.peaks.joined);
    // With nothing joined, add_fetched_summits is not called and in_use becomes 0.
    const std::size_t added = fetched.empty() ? 0 : add_fetched_summits(panorama, fetched);
    move_track(state, static_cast<std::ptrdiff_t>(added));
    // Assigned rather than added, since the new list starts without fetched summits.
    state.peaks.in_use = added;
    write_database_line(state);
    return state;
}

PageState set_peak_source(PageState state, std::string_view text) {
    const std::string typed(trim(text));
    // Empty input selects the default source, while the field keeps the empty text.
    const std::string source = typed.empty() ? std::string(DEFAULT_PEAK_SOURCE) : typed;
    if (Result<UrlOrigin> origin = url_origin(source); !origin) {
        state.peaks.line = "Peak source: " + origin.error();
        return state;
    }
    // The standing consent was given for the field's server only.
    const std::string before =
        state.peaks.field.empty() ? std::string(DEFAULT_PEAK_SOURCE) : state.peaks.field;
    // Naming a different server turns automatic fetching off. Retyping the same address, or
    // clearing a field that held the default, keeps it on.
    if (source != before) state.peaks.automatic = false;
    state.peaks.field = typed;
    state.peaks.source = source;
    state.peaks.from_link = false;
    state.peaks.line.clear();
    return state;
}

PageState set_fetch_peaks_automatically(PageState state, bool on) {
    state.peaks.automatic = on;
    // Turning the switch off leaves `wanted` as it was.
    if (on) state.peaks.wanted = true;
    return state;
}

} // namespace tarnik
