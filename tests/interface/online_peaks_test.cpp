/*
 * Tests the online summit feature. It covers judging a server reply into use, retry or failure
 * with a message, and splitting the browser's flat answer into summit records. It also covers
 * merging fetched summits into the hill list and removing them again, and the settings for the
 * peak source and automatic fetching. The Scene builds the Gornergrat photo with its true view and
 * one fetched area holding four summits with known outcomes. peaks_arrived, add_marker and
 * forget_online_peaks can then be traced against exact status lines, and Records compare hill
 * lists by content.
 */
#include "interface/logic/online_peaks.hpp"

#include "core/numbers.hpp"
#include "interface/logic/hill_db.hpp"
#include "interface/logic/marker_actions.hpp"
#include "tests/support/alpine_scene.hpp"
#include "tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tarnik {
namespace {

constexpr std::uint32_t WIDTH = 6000;
constexpr std::uint32_t HEIGHT = 4000;
const ViewParams TRUTH{265 * RAD_PER_DEG, 4720, 2 * RAD_PER_DEG, 1.5 * RAD_PER_DEG};

using Next = ReplyVerdict::Next;

// Builds a reply with one problem; a retry_after_s of -1 means no wait was given, and readable
// false yields the not-JSON failure.
OverpassReply reply(FetchProblem problem, int status = 0, double retry_after_s = -1,
                    std::string remark = {}, bool readable = true) {
    OverpassReply r;
    r.problem = problem;
    r.status = status;
    r.retry_after_s = retry_after_s;
    r.remark = std::move(remark);
    r.readable = readable;
    return r;
}

TEST(JudgeReply, EachOutcomeAndTheOneRetryOfABusyServer) {
    const char* host = "overpass.example.org";
    using P = FetchProblem;
    struct Case {
        OverpassReply reply;
        bool retried;
        Next next;
        int wait_ms;
        const char* message;
    };
    const char* not_json =
        "Peaks: the answer from overpass.example.org is not the JSON of an Overpass API server";
    // Busy answers (429, 504) are retried once. With no wait given the delay is BUSY_WAIT_MS; a
    // wait of 3 s becomes 3000 ms, 0.2 s is raised to 1000 ms and 3600 s is capped at 60000 ms.
    // Once retried, they fail. A remark is a failure only when it is a runtime error; other
    // remarks are used.
    const Case cases[] = {
        {reply(P::none), false, Next::Use, 0, ""},
        {reply(P::none, 0, -1, "runtime remark: 3 areas"), false, Next::Use, 0, ""},
        {reply(P::none, 0, -1,
               "runtime error: Query timed out in \"query\" at line 3 after 61 seconds."),
         false, Next::Fail, 0,
         "Peaks: overpass.example.org could not finish the query (runtime error: Query timed out "
         "in \"query\" at line 3 after 61 seconds.)"},
        {reply(P::none, 0, -1, "", false), false, Next::Fail, 0, not_json},
        {reply(P::web_page), false, Next::Fail, 0,
         "Peaks: overpass.example.org sent a web page instead of an answer"},
        {reply(P::http, 429), false, Next::Retry, BUSY_WAIT_MS, ""},
        {reply(P::http, 504, 3), false, Next::Retry, 3000, ""},
        {reply(P::http, 429, 0.2), false, Next::Retry, 1000, ""},
        {reply(P::http, 429, 3600), false, Next::Retry, 60000, ""},
        {reply(P::http, 429), true, Next::Fail, 0,
         "Peaks: overpass.example.org is too busy (HTTP 429), also when asked again; try again "
         "later"},
        {reply(P::http, 504), true, Next::Fail, 0,
         "Peaks: overpass.example.org is too busy (HTTP 504), also when asked again; try again "
         "later"},
        {reply(P::http, 400), false, Next::Fail, 0,
         "Peaks: overpass.example.org answered HTTP 400"},
        {reply(P::not_found, 404), false, Next::Fail, 0,
         "Peaks: overpass.example.org answered HTTP 404"},
        {reply(P::offline), false, Next::Fail, 0,
         "Peaks: no connection to overpass.example.org (offline?)"},
        {reply(P::interrupted), false, Next::Fail, 0,
         "Peaks: the answer from overpass.example.org broke off"},
        {reply(P::timeout), false, Next::Fail, 0,
         "Peaks: no answer from overpass.example.org within 90 s"},
        {reply(P::too_large), false, Next::Fail, 0,
         "Peaks: the answer from overpass.example.org is larger than 32 MB and was not used"},
        {reply(P::blocked), false, Next::Fail, 0,
         "Peaks: this page's security policy does not allow connecting to overpass.example.org"},
    };
    // Use and retry verdicts must carry an empty message.
    for (const Case& c : cases) {
        const ReplyVerdict verdict = judge_reply(c.reply, c.retried, host);
        EXPECT_EQ(verdict.next, c.next) << c.message;
        EXPECT_EQ(verdict.wait_ms, c.wait_ms) << c.message;
        EXPECT_EQ(verdict.message, c.message);
    }
}

TEST(SummitRecords, SplitTheBrowsersFlatAnswer) {
    // Positions come as a flat array of latitude, longitude pairs, one pair per record in order.
    const double coords[] = {46.1, 7.2, 35.36, 138.73, 31.8, 35.2, 1, 2};
    // Each record ends in the ASCII record separator \x1E and splits name from height at the unit
    // separator \x1F; the height text is kept as given, empty or with a unit.
    const std::string text = "Dent d'Hérens\x1F"
                             "4171\x1E"
                             "富士山\x1F\x1E"
                             "הר הצופים\x1F"
                             "826 m\x1E"
                             "no separator\x1E";
    const std::vector<SummitRecord> records = summit_records(coords, text);
    // Four records and four pairs yield three results, because the record without a field
    // separator is dropped.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].name, "Dent d'Hérens");
    EXPECT_EQ(records[0].ele, "4171");
    EXPECT_EQ(records[0].lat, 46.1);
    EXPECT_EQ(records[0].lon, 7.2);
    EXPECT_EQ(records[1].name, "富士山");
    EXPECT_EQ(records[1].ele, "");
    EXPECT_EQ(records[2].name, "הר הצופים");
    EXPECT_EQ(records[2].lon, 35.2);
    // Fewer positions than records, or none at all.
    EXPECT_EQ(summit_records(std::span(coords, 2), text).size(), 1u);
    EXPECT_TRUE(summit_records({}, text).empty());
    EXPECT_TRUE(summit_records(coords, "").empty());
}

// The Gornergrat photo with its true view, and summits fetched for it: two new ones in the
// photo, one that repeats a listed summit 40 m away, and one without a usable height.
struct Scene {
    Panorama panorama = testing::gornergrat_panorama(ProjectionType::Rectilinear, TRUTH);
    PageState state;
    std::size_t listed = 0; // a listed summit in the photo
    std::vector<AreaSummits> answer;

    Scene() {
        state.photo_id = 1;
        state.image_w = WIDTH;
        state.image_h = HEIGHT;
        state.view = ViewState{0.2, 10, 20};
        // The shipped list's status line, to which fetched counts are appended and from which they
        // are removed again.
        state.peaks.list_line = state.db_status = shipped_list_message(panorama);
        const std::vector<std::size_t> spread = testing::spread_summits(panorama, WIDTH, HEIGHT, 3);
        // The first spread summit stands for one already listed; the other two are the bases for
        // new fetched summits.
        listed = spread.at(0);
        const Hill& a = panorama.hills[spread.at(1)];
        const Hill& b = panorama.hills[spread.at(2)];
        const Hill& c = panorama.hills[listed];
        // 0.018° of latitude is about 2 km, far enough for a new summit; 0.00036° is about 40 m,
        // close enough to match the listed one; "?" is no usable height.
        auto fetched =
            std::make_shared<FetchedSummits>(summits_from_records(std::vector<SummitRecord>{
                // 2 km from a listed summit, 30 m higher: a summit of its own.
                {a.lat / RAD_PER_DEG + 0.018, a.lon / RAD_PER_DEG, "Pizzo Nuovo",
                 std::to_string(a.height + 30)},
                {b.lat / RAD_PER_DEG - 0.018, b.lon / RAD_PER_DEG, "Punta d'Ovest",
                 std::to_string(b.height - 20) + " m"},
                {c.lat / RAD_PER_DEG + 0.00036, c.lon / RAD_PER_DEG, "Listed Again",
                 std::to_string(c.height + 10)},
                {c.lat / RAD_PER_DEG + 0.1, c.lon / RAD_PER_DEG, "Senza Quota", "?"},
            }));
        // One fetched area: the first area covering the viewpoint, holding the four records.
        answer = {AreaSummits{peak_areas_for_view(panorama.view_lat, panorama.view_lon).front(),
                              fetched}};
    }

    // Returns hills.size() when no hill has that name, which the tests read as not found.
    std::size_t index_of(const std::string& name) const {
        auto it = std::find_if(panorama.hills.begin(), panorama.hills.end(),
                               [&](const Hill& h) { return h.name == name; });
        return static_cast<std::size_t>(it - panorama.hills.begin());
    }

    // Where the true camera shows a hill.
    std::pair<double, double> true_place(std::size_t hill) {
        // Reprojects every hill with the panorama's current parameters, still the true ones here,
        // before reading the place.
        update_coordinates(panorama);
        return {panorama.hills[hill].x, panorama.hills[hill].y};
    }
};

// One hill reduced to what a list change must keep: place, height, name and only the duplicate,
// track and fetched flag bits, since visibility bits change with the view.
struct Record {
    double lat, lon, height;
    std::string name;
    std::uint32_t flags;
    bool operator==(const Record&) const = default;
};

std::vector<Record> records_of(const Panorama& panorama) {
    std::vector<Record> out;
    for (const Hill& h : panorama.hills)
        out.push_back(
            {h.lat, h.lon, h.height, h.name, h.flags & (DUPLICATE | TRACK_POINT | FETCHED)});
    return out;
}

TEST(OnlinePeaks, JoinTheListMarkAndForget) {
    Scene scene;
    const std::size_t list_size = scene.panorama.hills.size();
    const std::vector<Record> list = records_of(scene.panorama);
    // A track of two points, after the list.
    std::vector<Hill> track(2);
    for (Hill& point : track) {
        point = scene.panorama.hills[scene.listed];
        point.flags = TRACK_POINT;
    }
    add_hills(scene.panorama, track);
    scene.state.track_hills = {list_size, list_size + 1};
    // Before anything arrives, eight areas are still to fetch; one answered area leaves seven.
    EXPECT_EQ(areas_to_fetch(scene.state, scene.panorama).size(), 8u);

    // Pizzo Nuovo and Punta d'Ovest are added, Listed Again matches the listed summit about 40 m
    // away, and Senza Quota is left out for its height.
    scene.state = peaks_arrived(std::move(scene.state), scene.panorama, scene.answer, true);
    EXPECT_EQ(scene.state.db_status, "Hill database: 9316 peaks + 2 from OpenStreetMap");
    EXPECT_EQ(scene.state.status,
              "Peaks from OpenStreetMap: 2 added for this view, 1 already listed, 1 without a "
              "usable height left out");
    EXPECT_TRUE(online_peaks_in_use(scene.state));
    EXPECT_EQ(areas_to_fetch(scene.state, scene.panorama).size(), 7u);
    for (std::size_t index : scene.state.track_hills)
        EXPECT_TRUE(scene.panorama.hills.at(index).flags & TRACK_POINT);
    // Listed Again was not added, so its name is not found.
    EXPECT_EQ(scene.index_of("Listed Again"), scene.panorama.hills.size());

    // The fetched summits are drawn, and hover names where they come from.
    const std::size_t nuovo = scene.index_of("Pizzo Nuovo");
    ASSERT_LT(nuovo, scene.panorama.hills.size());
    // Fetched summits join the visible list like listed ones, and their hover text names
    // OpenStreetMap as their source.
    ASSERT_TRUE(std::find(scene.panorama.visible.begin(), scene.panorama.visible.end(), nuovo) !=
                scene.panorama.visible.end());
    EXPECT_TRUE(
        hover_text(scene.panorama, scene.panorama.hills[nuovo]).ends_with(" · OpenStreetMap"))
        << hover_text(scene.panorama, scene.panorama.hills[nuovo]);
    EXPECT_EQ(hover_text(scene.panorama, scene.panorama.hills[scene.listed]).find("OpenStreetMap"),
              std::string::npos);

    // A marker on a listed summit and one on a fetched one; then the fetched summits go.
    auto [lx, ly] = scene.true_place(scene.listed);
    auto [nx, ny] = scene.true_place(nuovo);
    // Markers at the true places keep the fit at the true view.
    scene.state = add_marker(std::move(scene.state), scene.panorama, scene.listed, lx, ly);
    scene.state = add_marker(std::move(scene.state), scene.panorama, nuovo, nx, ny);
    ASSERT_EQ(scene.state.markers.size(), 2u);

    // Forgetting removes every fetched summit and any marker on one, then refits with the markers
    // left; listed summits and track points keep their records and indices.
    scene.state = forget_online_peaks(std::move(scene.state), scene.panorama);
    EXPECT_EQ(scene.state.db_status, "Hill database: 9316 peaks");
    EXPECT_FALSE(online_peaks_in_use(scene.state));
    ASSERT_EQ(scene.state.markers.size(), 1u);
    EXPECT_EQ(scene.state.markers[0].hill, scene.listed);
    EXPECT_EQ(scene.state.fit_info.rfind("fit: ", 0), 0u) << scene.state.fit_info;
    EXPECT_EQ(scene.state.track_hills, (std::vector<std::size_t>{list_size, list_size + 1}));
    std::vector<Record> restored = records_of(scene.panorama);
    restored.resize(list_size);
    EXPECT_EQ(restored, list);
    // With nothing fetched in use, the answered area is wanted again.
    EXPECT_EQ(areas_to_fetch(scene.state, scene.panorama).size(), 8u);
}

TEST(OnlinePeaks, AnAreaJoinsOnceAndALoadedListTakesTheSummitsAlong) {
    Scene scene;
    scene.state = peaks_arrived(std::move(scene.state), scene.panorama, scene.answer, true);
    const std::size_t with_fetched = scene.panorama.hills.size();
    // The same area a second time adds nothing, and in_use stays 2.
    scene.state = peaks_arrived(std::move(scene.state), scene.panorama, scene.answer, true);
    EXPECT_EQ(scene.panorama.hills.size(), with_fetched);
    EXPECT_EQ(scene.state.peaks.in_use, 2u);

    // A one-line list whose single peak lies elsewhere replaces the listed summits but keeps the
    // fetched ones. Listed Again now joins as a third, since the summit it matched is gone.
    const std::string list = "a,Alpha,,46.0,7.5,3000\n";
    DbLoad load = load_picked_list(scene.panorama, Bytes(list.begin(), list.end()), "mine.dat");
    scene.state = hill_list_loaded(std::move(scene.state), scene.panorama, std::move(load));
    EXPECT_EQ(scene.state.db_status, "Hill database mine.dat: 1 peak + 3 from OpenStreetMap");
    EXPECT_EQ(scene.panorama.hills.size(), 4u); // the listed summit's twin is new to this list
    EXPECT_EQ(scene.panorama.hills[0].name, "Alpha");

    // A list that fails to load changes nothing.
    load = load_picked_list(scene.panorama, Error{"gone"}, "lost.dat");
    scene.state = hill_list_loaded(std::move(scene.state), scene.panorama, std::move(load));
    EXPECT_EQ(scene.state.db_status, "Failed to read lost.dat: gone");
    EXPECT_EQ(scene.panorama.hills.size(), 4u);

    // Forgetting leaves only the loaded list's one peak.
    scene.state = forget_online_peaks(std::move(scene.state), scene.panorama);
    EXPECT_EQ(scene.state.db_status, "Hill database mine.dat: 1 peak");
    EXPECT_EQ(scene.panorama.hills.size(), 1u);
}

TEST(OnlinePeaks, HillDatabaseLineGroupsThousands) {
    EXPECT_EQ(hill_database_line("Hill database: 9316 peaks", 0), "Hill database: 9316 peaks");
    // The fetched count is appended with commas every three digits; a count of zero appends
    // nothing.
    EXPECT_EQ(hill_database_line("Hill database: 9316 peaks", 1204),
              "Hill database: 9316 peaks + 1,204 from OpenStreetMap");
    EXPECT_EQ(hill_database_line("Hill database x.dat: 3 peaks", 1234567),
              "Hill database x.dat: 3 peaks + 1,234,567 from OpenStreetMap");
}

TEST(OnlinePeaks, SourceAndStandingConsent) {
    PageState state;
    EXPECT_EQ(fetch_button_text(state.peaks), "Fetch peaks for this view from overpass-api.de");
    // While a fetch runs, switching on automatic fetching does not let a new fetch start unasked.
    state = peak_fetch_started(std::move(state), 3);
    state = set_fetch_peaks_automatically(std::move(state), true);
    EXPECT_FALSE(fetch_peaks_without_asking(state)); // not while one runs
    // Once the fetch has failed, none is running and consent stands.
    state = peak_fetch_failed(std::move(state), "Peaks: gone");
    EXPECT_TRUE(fetch_peaks_without_asking(state));
    // A source without an http or https scheme is refused with a message, leaving the source and
    // consent unchanged.
    state = set_peak_source(std::move(state), "ftp://elsewhere");
    EXPECT_EQ(state.peaks.line, "Peak source: the address must begin with http:// or https://");
    EXPECT_EQ(state.peaks.source, DEFAULT_PEAK_SOURCE);
    EXPECT_TRUE(state.peaks.automatic);
    // Leading space is ignored, so this is the same server and consent remains.
    state = set_peak_source(std::move(state), std::string(" ") + DEFAULT_PEAK_SOURCE);
    EXPECT_TRUE(state.peaks.automatic);
    // Consent given for one server is not consent for another.
    state = set_peak_source(std::move(state), "http://127.0.0.1:8123/api/interpreter");
    EXPECT_FALSE(state.peaks.automatic);
    EXPECT_EQ(fetch_button_text(state.peaks), "Fetch peaks for this view from 127.0.0.1:8123");
    // The two 2° areas together span 44–48° N and 6–10° E, as the consent text states.
    EXPECT_EQ(fetch_consent_text(state.peaks, {{44, 6, 2, 2}, {46, 8, 2, 2}}),
              "Sends the viewpoint's area (44–48° N, 6–10° E) to 127.0.0.1:8123; the answers are "
              "kept in this browser.");
    // A source given by a link is never fetched from unasked.
    state = set_fetch_peaks_automatically(std::move(state), true);
    // A source set by a link is never fetched from unasked, even with automatic fetching on.
    state.peaks.from_link = true;
    EXPECT_FALSE(fetch_peaks_without_asking(state));
}

} // namespace
} // namespace tarnik
