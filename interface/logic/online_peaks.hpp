#pragma once
// Peaks fetched from OpenStreetMap in the page: which areas a view still needs, what each
// server reply comes to (use it, wait and ask once more, or fail with a message), and the actions
// that put the fetched summits into the hill list and take them out again. The requests, the
// JSON and the stored answers are the browser's; it hands over plain records.

#include "core/fetched_summits.hpp"
#include "core/panorama.hpp"
#include "interface/logic/online_source.hpp"
#include "interface/logic/page_state.hpp"
#include "interface/logic/peak_query.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

inline constexpr const char* OSM_SOURCE_NAME = "OpenStreetMap";
// Local storage: the source's address and switch, whether online peaks are wanted, the book of
// the store of answers; the browser cache holding the answers; the URL parameter naming a source.
inline constexpr const char* PEAK_SOURCE_KEY = "tarnik-peak-source";
inline constexpr const char* PEAKS_WANTED_KEY = "tarnik-peaks-wanted";
inline constexpr const char* PEAK_CACHE_BOOK_KEY = "tarnik-peak-cache";
inline constexpr const char* PEAK_CACHE_NAME = "tarnik-peaks";
inline constexpr const char* PEAK_PARAM = "peaks";
// The most the store of answers holds; least recently used answers go first.
inline constexpr std::uint64_t PEAK_CACHE_LIMIT = std::uint64_t{256} << 20;
// Shown, and written into exported images, while fetched summits are in use.
inline constexpr const char* OSM_ATTRIBUTION = "Peak data from OpenStreetMap contributors, ODbL";

// The largest answer taken, in bytes of JSON: tens of thousands of summits in the densest
// mountains take a few MB; anything larger is not what was asked for.
inline constexpr std::uint64_t MAX_ANSWER_BYTES = std::uint64_t{32} << 20;
// How long the page waits for an answer: the server's own limit and some time in its queue.
inline constexpr int ANSWER_WAIT_MS = (QUERY_TIMEOUT_SECONDS + 30) * 1000;
// The wait before asking a busy server once more, unless it says how long (Retry-After, taken
// within 1 … 60 s).
inline constexpr int BUSY_WAIT_MS = 15000;

// Whether fetched summits are in the hill list: the attribution is due.
bool online_peaks_in_use(const PageState& state);

// Where a hill's record comes from, as hover and exported lists name it: "OpenStreetMap" for a
// fetched summit, empty for a record of the peak list.
std::string_view hill_source(const Hill& hill);

// The areas of the current viewpoint whose summits have not joined the hill list, nearest first;
// none before a photo places the viewpoint.
std::vector<PeakArea> areas_to_fetch(const PageState& state, const Panorama& panorama);

// Run after every action: the areas the current view still lacks, into state.peaks.missing.
PageState refresh_peak_areas(PageState state, const Panorama& panorama);

// The host of the source in effect, as the page names it: "overpass-api.de".
std::string peak_host(const PagePeaks& peaks);

// "Fetch peaks for this view from HOST".
std::string fetch_button_text(const PagePeaks& peaks);

// What the fetch sends, for the user to consent to: "Sends the viewpoint's area (44–48° N,
// 6–10° E) to HOST; the answers are kept in this browser."
std::string fetch_consent_text(const PagePeaks& peaks, const std::vector<PeakArea>& areas);

// "Clear stored peaks (12 MB)".
std::string clear_peaks_label(std::uint64_t bytes);

// Whether a new view's areas are fetched without asking: online peaks are wanted, the switch is
// on, the source is the field's (never one given by a link) and allowed, nothing is running.
bool fetch_peaks_without_asking(const PageState& state);

// "Hill database: 9316 peaks + 1,204 from OpenStreetMap"; the list's line alone when no fetched
// summit is in use.
std::string hill_database_line(const std::string& list_line, std::size_t in_use);

// The browser's flattened answer: per summit, latitude and longitude in degrees in `coords`, and
// its name and `ele` tag in `text` as NAME \x1F ELE \x1E (control characters in either already
// turned into spaces). Records beyond the shorter of the two are dropped.
std::vector<SummitRecord> summit_records(std::span<const double> coords, std::string_view text);

// One request's outcome as the browser saw it.
struct OverpassReply {
    FetchProblem problem = FetchProblem::none;
    int status = 0;            // http, not_found: the status code
    double retry_after_s = -1; // http: the Retry-After header in seconds; < 0 when absent
    bool readable = true;      // none: the answer read as the JSON of an Overpass API server
    std::string remark;        // none: the server's remark, empty when none
};

// What to do with a reply: use it, ask once more after `wait_ms` (a busy server, HTTP 429 or
// 504, the first time), or give up with `message` ("Peaks: …").
struct ReplyVerdict {
    enum class Next { Use, Retry, Fail };
    Next next = Next::Use;
    int wait_ms = 0;
    std::string message;
};
ReplyVerdict judge_reply(const OverpassReply& reply, bool retried, std::string_view host);

// The user asked for a fetch of `areas` areas (from the store of answers or the server): online
// peaks are wanted from now on.
PageState peak_fetch_started(PageState state, std::size_t areas);

// `done` of `areas` areas are in hand.
PageState peak_fetch_progress(PageState state, std::size_t done, std::size_t areas);

// Every area of a fetch is in hand: the summits of those not joined yet join the hill list
// (new_summits: one the list has already keeps the list's record), the track moves along, the
// visibility threshold is chosen again for a photo that showed fewer than 12 peaks, and the
// peaks line says what joined; the
// status line too when the user asked (`told`), not for answers taken from the store unasked.
PageState peaks_arrived(PageState state, Panorama& panorama, std::vector<AreaSummits> areas,
                        bool told);

// A fetch failed with `message`: nothing joins, the list stays as it is.
PageState peak_fetch_failed(PageState state, std::string message);

// "Forget online peaks": the fetched summits leave the hill list, which is then the list alone
// again, and online peaks are no longer wanted. Markers on them are removed, as a list that is
// replaced removes its markers; the view is fitted to the markers left.
PageState forget_online_peaks(PageState state, Panorama& panorama);

// The summits joined so far join `panorama`'s list again, after a new list replaced it.
PageState rejoin_online_peaks(PageState state, Panorama& panorama);

// The source field: an http(s) address (empty: the default) becomes the source in effect, in
// place of one given by a link; the summits fetched stay. Consent given for another server is
// withdrawn. Otherwise the peaks line says why and the source stays.
PageState set_peak_source(PageState state, std::string_view text);

// "Fetch peaks automatically" ticked (online peaks are then wanted) or cleared.
PageState set_fetch_peaks_automatically(PageState state, bool on);

} // namespace tarnik
