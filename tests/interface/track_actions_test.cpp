/*
 * Tests the page actions for GPX tracks: loading one into the panorama as flagged hills, standing
 * its points on terrain, saying where the viewpoint lies along it, and placing the viewpoint from
 * the photo's capture time. Each action takes a PageState and returns a new one, while it changes
 * the panorama's hills and view in place, so the tests reassign the state after every call. The
 * helpers build GPX bytes from explicit points, so each case fixes latitude, longitude, height and
 * time exactly. Placement and the place line read the track and track hills that an earlier load
 * left in the state.
 */
#include "interface/logic/track_actions.hpp"

#include "core/numbers.hpp"
#include "core/timestamps.hpp"
#include "core/track.hpp"
#include "interface/logic/terrain_actions.hpp"
#include "interface/logic/track_views.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace tarnik {
namespace {

namespace tt = tarnik::testing;

// Copies the characters as they are, with no terminator, so literal GPX text can be passed where
// read file bytes are expected.
Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Reads the fixture whole in binary mode; if the file cannot be opened, the iterators meet at once
// and the bytes are empty.
Bytes hike_gpx() {
    std::ifstream in(TARNIK_SOURCE_DIR "/tests/fixtures/gpx/hike.gpx", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Only the second point has a height, so the first must take its neighbour's 2900 m, as the first
// test checks.
std::string two_point_gpx() {
    return "<gpx><trk><trkseg><trkpt lat=\"45.99\" lon=\"7.80\"/>"
           "<trkpt lat=\"46.00\" lon=\"7.81\"><ele>2900</ele></trkpt></trkseg></trk></gpx>";
}

// A GPX file of points (lat, lon degrees, ele metres or NaN for none, time "..." or empty).
struct GpxPoint {
    double lat, lon, ele;
    std::string time;
};
// Every point goes into one trkseg, and coordinates are written with shortest(); a NaN height
// leaves out ele and an empty time leaves out time.
Bytes gpx_of(const std::vector<GpxPoint>& points) {
    std::string text = "<gpx><trk><trkseg>";
    for (const GpxPoint& p : points) {
        text += "<trkpt lat=\"" + shortest(p.lat) + "\" lon=\"" + shortest(p.lon) + "\">";
        if (!std::isnan(p.ele)) text += "<ele>" + shortest(p.ele) + "</ele>";
        if (!p.time.empty()) text += "<time>" + p.time + "</time>";
        text += "</trkpt>";
    }
    return bytes_of(text + "</trkseg></trk></gpx>");
}

// Uses the shipped panorama so real peaks come first; peaks records their count, so track points
// can be checked as appended right after them.
class LoadTrack : public ::testing::Test {
  protected:
    Panorama panorama = testing::shipped_panorama(45.9833, 7.7846, 3089);
    std::size_t peaks = panorama.hills.size();
    PageState state;

    // Two markers are set before any load so the tests can check that loading leaves them alone;
    // the second one's third value, 7, is read back as its hill.
    void SetUp() override { state.markers = {{10, 20, 5}, {-30, 4, 7}}; }

    // Holds after every load, good or failed: exactly one hill per track point follows the peaks,
    // track_hills lists them in order from index peaks, and each carries TRACK_POINT. A second
    // load must therefore remove the first track's hills rather than add to them.
    void expect_track(std::size_t points) {
        ASSERT_EQ(panorama.hills.size(), peaks + points);
        ASSERT_EQ(state.track_hills.size(), points);
        ASSERT_TRUE(state.track);
        ASSERT_EQ(state.track->points.size(), points);
        for (std::size_t i = 0; i < points; ++i) {
            EXPECT_EQ(state.track_hills[i], peaks + i);
            EXPECT_EQ(panorama.hills[peaks + i].flags & TRACK_POINT, TRACK_POINT);
        }
    }
};

TEST_F(LoadTrack, ANewTrackReplacesThePreviousOneAndLeavesTheMarkers) {
    state = load_track(state, panorama, hike_gpx(), "hike.gpx");
    EXPECT_EQ(state.status, "Track hike.gpx: 4 points");
    expect_track(4);
    EXPECT_NEAR(panorama.hills[peaks + 3].height, 2815.5, 1e-9);
    EXPECT_GT(panorama.hills[peaks + 3].dist, 0) << "angles computed";

    // expect_track(2) after a four-point track proves the old hills were removed, not kept beside
    // the new ones.
    state = load_track(state, panorama, bytes_of(two_point_gpx()), "second.gpx");
    EXPECT_EQ(state.status, "Track second.gpx: 2 points");
    expect_track(2);
    EXPECT_EQ(state.track->name, "second.gpx");
    EXPECT_EQ(panorama.hills[peaks].height, 2900) << "a missing height from the neighbour";
    EXPECT_EQ(state.markers.size(), 2u);
    EXPECT_EQ(state.markers[1].hill, 7u);
}

TEST_F(LoadTrack, AFailureKeepsThePreviousTrack) {
    state = load_track(state, panorama, bytes_of(two_point_gpx()), "first.gpx");
    expect_track(2);
    const std::shared_ptr<const LoadedTrack> first = state.track;
    // One byte over MAX_GPX_BYTES; the expected status quotes that size, so this case follows the
    // limit's value.
    Bytes too_large(MAX_GPX_BYTES + 1, ' ');
    struct Case {
        Result<Bytes> read;
        std::string status_start;
    };
    // Each case fails at a different stage: the read, XML parsing, a trkpt outside any trkseg in
    // unbalanced XML, waypoints and route points only, the size limit, and two points at one
    // position counted as a single point.
    Case cases[] = {
        {Error{"read failed: NotReadableError"},
         "Failed to read bad.gpx: read failed: NotReadableError"},
        {bytes_of("this is not XML"), "GPX failed: "},
        {bytes_of("<gpx><trkpt lat=\"1\" lon=\"2\"></gpx>"), "GPX failed: "},
        {bytes_of("<gpx><wpt lat=\"1\" lon=\"2\"/><rte><rtept lat=\"1\" lon=\"2\"/></rte></gpx>"),
         "GPX failed: no track points"},
        {too_large, "GPX failed: file too large (67108865 bytes)"},
        {gpx_of({{46, 7, 1000, ""}, {46, 7, 1200, ""}}),
         "GPX failed: only one track point; a track needs two or more"},
    };
    // Every case loads onto the same state holding first.gpx, so each checks that a failure
    // returns the earlier track untouched and leaves the panorama's hills as they were.
    for (const Case& c : cases) {
        PageState next = load_track(state, panorama, c.read, "bad.gpx");
        EXPECT_TRUE(next.status.starts_with(c.status_start)) << next.status;
        // The status must be longer than the bare prefix, so a parse failure always carries a
        // reason.
        EXPECT_GT(next.status.size(), std::string("GPX failed: ").size()) << next.status;
        EXPECT_EQ(next.track_hills, state.track_hills);
        // Compares pointers: the very same LoadedTrack object is kept, not a reloaded copy.
        EXPECT_EQ(next.track, first);
        expect_track(2);
    }
}

TEST_F(LoadTrack, SaysWhenHeightsWereOutOfLineOrNothingIsInView) {
    state.photo_id = 1; // a photo is shown, looking north from the Gornergrat
    const double n = std::numeric_limits<double>::quiet_NaN();
    // North of the viewpoint, with two wild heights.
    state = load_track(state, panorama,
                       gpx_of({{46.00, 7.78, 3000, ""},
                               {46.01, 7.78, 9000, ""},
                               {46.02, 7.78, 3020, ""},
                               {46.03, 7.78, -9000, ""},
                               {46.04, 7.78, 3040, ""},
                               {46.05, 7.78, n, ""}}),
                       "wild.gpx");
    // 9000 and -9000 stand far from neighbours rising 3000, 3020, 3040, and each is replaced from
    // its neighbours: (3000 + 3020) / 2 = 3010 and (3020 + 3040) / 2 = 3030. The last point's
    // missing height is filled too, but it is not counted among the two.
    EXPECT_EQ(state.status, "Track wild.gpx: 6 points · 2 heights out of line replaced");
    EXPECT_NEAR(panorama.hills[peaks + 1].height, 3010, 1);
    EXPECT_NEAR(panorama.hills[peaks + 3].height, 3030, 1);

    // Entirely south of it: behind the camera.
    state = load_track(state, panorama, gpx_of({{45.95, 7.78, 2500, ""}, {45.94, 7.77, 2400, ""}}),
                       "behind.gpx");
    // Both points lie south of the 45.9833° viewpoint while the photo looks north, so the load
    // succeeds and reports none in view, and build_track_views yields nothing.
    EXPECT_EQ(state.status, "Track behind.gpx: 2 points · none in view");
    EXPECT_TRUE(build_track_views(panorama, state.track_hills, 200, 0.25).empty());
}

// A plain at 500 m with an east-west ridge 2000 m high 5.6 km north of the viewpoint, which
// stands on the plain; a track runs from the viewpoint north over the ridge to the plain beyond.
class TrackOnTerrain : public ::testing::Test {
  protected:
    // The crest lies 0.05° north of the viewpoint, which the ridge comment gives as 5.56 km.
    static constexpr double VIEW_LAT = 46.5, VIEW_LON = 7.5, CREST_LAT = 46.55;

    // Height depends only on the distance north of the crest: 2000 m on it, falling linearly to
    // 500 m at 1 km off, flat beyond. For example, 500 m off gives 500 + 1500 * 0.5 = 1250.
    static double field(double lat, double) {
        const double off = std::abs(tt::metres_north(CREST_LAT, lat));
        return 500 + 1500 * std::max(0.0, 1 - off / 1000);
    }

    Panorama panorama;
    PageState state;

    void SetUp() override {
        panorama.view_lat = VIEW_LAT * RAD_PER_DEG;
        panorama.view_lon = VIEW_LON * RAD_PER_DEG;
        // Two metres above the 500 m plain, the same 2 m that points stood on the ground are
        // checked to have above the terrain.
        panorama.view_height = 502;
        panorama.params.scale = 3111;
        // Computes the existing hills' angles from this viewpoint before any track is added.
        update_angles(panorama);
        state.params.latitude = VIEW_LAT;
        state.params.longitude = VIEW_LON;
    }

    // Points every 500 m north, to 11 km; their recorded heights 300 m off the ground.
    Bytes track_north() const {
        std::vector<GpxPoint> points;
        for (int k = 0; k <= 22; ++k) {
            // Uses 111195 m per degree of latitude; for k = 3 that is 1500 m north on the plain,
            // so 500 + 300 = 800 m, the recorded height the test checks before terrain loads.
            const double lat = VIEW_LAT + k * 500 / 111195.0;
            points.push_back({lat, VIEW_LON, field(lat, VIEW_LON) + 300, ""});
        }
        return gpx_of(points);
    }

    // Builds one HGT tile covering 46° N 7° E from field, then restands the loaded track on it,
    // since load_terrain_tiles alone is followed by refresh_track_ground here.
    void load_tiles() {
        std::vector<TileRead> files;
        files.push_back(read_tile_file("N46E007.hgt", tt::hgt_bytes({46, 7}, field)));
        state =
            refresh_track_ground(load_terrain_tiles(std::move(state), panorama, files), panorama);
    }

    // Indexes through track_hills because track points sit after any other hills in the panorama.
    const Hill& point(std::size_t k) const { return panorama.hills[state.track_hills[k]]; }

    // Standing on the ground, hidden exactly beyond the ridge: the crest is 5.56 km out, point 11
    // (5.5 km) just short of it, point 12 (6 km) down its far side.
    void expect_on_terrain() {
        for (std::size_t k = 0; k < state.track_hills.size(); ++k) {
            SCOPED_TRACE(k);
            const Hill& hill = point(k);
            EXPECT_NEAR(hill.height, terrain_height(*state.terrain.tiles, hill.lat, hill.lon) + 2,
                        1e-9);
            const bool behind = k >= 12;
            EXPECT_EQ((hill.flags & TERRAIN_HIDDEN) != 0, behind);
        }
        std::vector<TrackView> views = build_track_views(panorama, state.track_hills, 200, 0.25);
        // 23 points give 22 views, because point 0 lies at the viewpoint itself.
        ASSERT_EQ(views.size(), 22u); // all but the viewpoint's own
        // views[5] is point 6, 3 km out and short of the ridge.
        EXPECT_FALSE(views[5].hidden);
        EXPECT_TRUE(views.back().hidden);
    }
};

TEST_F(TrackOnTerrain, PointsStandOnTheGroundAndHideBehindTheRidge) {
    state = load_track(std::move(state), panorama, track_north(), "north.gpx");
    // 0 means the points carry recorded heights; after tiles load it equals the terrain version
    // those heights came from.
    EXPECT_EQ(state.track_ground, 0u);
    EXPECT_NEAR(point(3).height, 800, 1e-6) << "the recorded height without terrain";
    load_tiles();
    EXPECT_EQ(state.track_ground, state.terrain.version);
    expect_on_terrain();

    // Without terrain the recorded heights come back, and nothing is hidden by terrain.
    state = refresh_track_ground(set_use_terrain(std::move(state), panorama, false), panorama);
    EXPECT_EQ(state.track_ground, 0u);
    EXPECT_NEAR(point(3).height, 800, 1e-6);
    for (std::size_t k = 0; k < state.track_hills.size(); ++k)
        EXPECT_EQ(point(k).flags & TERRAIN_HIDDEN, 0u) << k;

    // Terrain first, then the track: it is stood on the ground as it loads.
    state = refresh_track_ground(set_use_terrain(std::move(state), panorama, true), panorama);
    // With terrain already on, the load itself stands the points on the ground, with no separate
    // refresh.
    state = load_track(std::move(state), panorama, track_north(), "again.gpx");
    EXPECT_EQ(state.track_ground, state.terrain.version);
    expect_on_terrain();
}

TEST_F(TrackOnTerrain, SaysWhereOnTheTrackTheViewpointLies) {
    state = load_track(std::move(state), panorama, track_north(), "north.gpx");
    // The viewpoint is the track's first point.
    EXPECT_EQ(track_place_line(state), "on the track · 0 m from its start");
    // 7300 m north and 30 m east; a degree of longitude shrinks by cos(latitude), hence the
    // division. That counts as on the track, 120 m off counts as near, and 0.01° (about 765 m at
    // 46.5°) gives no line at all.
    state.params.latitude = VIEW_LAT + 7300 / 111195.0;
    state.params.longitude = VIEW_LON + 30 / (111195.0 * std::cos(VIEW_LAT * RAD_PER_DEG));
    EXPECT_EQ(track_place_line(state), "on the track · 7.3 km from its start");
    state.params.longitude = VIEW_LON + 120 / (111195.0 * std::cos(VIEW_LAT * RAD_PER_DEG));
    EXPECT_EQ(track_place_line(state), "near the track (120 m off) · 7.3 km from its start");
    state.params.longitude = VIEW_LON + 0.01;
    EXPECT_EQ(track_place_line(state), "");
}

// A photo without a position taken at 10:32:05 on the camera's clock, and a track that walks
// north from 46.5° N, 7.5° E at 1 m/s from 08:00:00 UTC, one point a minute.
class PlaceFromTrack : public ::testing::Test {
  protected:
    static constexpr double START_LAT = 46.5, LON = 7.5;
    // Seconds for the camera's clock reading, which has no zone; the offset turns it into UTC.
    const double clock = seconds_from_civil(2024, 7, 14, 10, 32, 5);
    Panorama panorama = testing::shipped_panorama(46, 7, 1000);
    PageState state;

    void SetUp() override {
        state.photo_id = 1;
        state.metadata.capture_time = clock;
        std::vector<GpxPoint> points;
        for (int minute = 0; minute <= 90; ++minute) {
            // At minute m the point lies m * 60 m north (1 m/s) and 1000 + m metres high, timed
            // HH:MM:00Z, so 91 points run from 08:00 to 09:30.
            points.push_back({START_LAT + minute * 60 / 111195.0, LON, 1000.0 + minute,
                              "2024-07-14T" + std::string(minute < 60 ? "08:" : "09:") +
                                  (minute % 60 < 10 ? "0" : "") + std::to_string(minute % 60) +
                                  ":00Z"});
        }
        state = load_track(std::move(state), panorama, gpx_of(points), "walk.gpx");
    }

    // Metres north of the track's start where the viewpoint now is.
    double placed_north() const { return (panorama.view_lat / RAD_PER_DEG - START_LAT) * 111195.0; }
};

TEST_F(PlaceFromTrack, WithAndWithoutAClockOffset) {
    struct Case {
        const char* what;
        std::optional<double> photo_offset; // OffsetTimeOriginal, seconds
        std::string typed;                  // "": keep what the photo set
        double north;                       // metres along the track
        std::string status;
    };
    // 7200 s takes 10:32:05 to 08:32:05 UTC, 1925 s after the start, so 1925 m north. +2:10 gives
    // 08:22:05 and 1325 m. +0:58 gives 09:34:05, past the 09:30 end, so the last point at 90 * 60
    // = 5400 m.
    const std::vector<Case> cases = {
        {"the photo's own offset", 7200, "", 1925,
         "Viewpoint from the track at 2024-07-14 08:32:05 UTC · 1.9 km from its start"},
        {"an offset typed by hand", std::nullopt, "+2:10", 1325,
         "Viewpoint from the track at 2024-07-14 08:22:05 UTC · 1.3 km from its start"},
        {"4 minutes after the track's end: its last point", std::nullopt, "+0:58", 5400,
         "Viewpoint from the track at 2024-07-14 09:34:05 UTC · 5.4 km from its start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageState s = state;
        // An empty string means no photo offset, so only the typed one applies.
        s.clock_offset = c.photo_offset ? format_utc_offset(*c.photo_offset) : "";
        if (!c.typed.empty()) s = edit_clock_offset(std::move(s), c.typed);
        const TrackTimeOffer offer = track_time_offer(s);
        EXPECT_TRUE(offer.shown);
        EXPECT_EQ(offer.reason, "");
        s = place_at_track_time(std::move(s), panorama);
        EXPECT_EQ(s.status, c.status);
        EXPECT_NEAR(placed_north(), c.north, 0.5);
        EXPECT_NEAR(panorama.view_lon / RAD_PER_DEG, LON, 1e-12);
        // The height follows the position: it rises 1 m per minute, which is 60 m north, so it
        // equals 1000 + north / 60.
        EXPECT_NEAR(panorama.view_height, 1000 + c.north / 60, 1e-6);
        EXPECT_NEAR(s.params.latitude, panorama.view_lat / RAD_PER_DEG, 1e-12);
        EXPECT_EQ(s.params.height, panorama.view_height);
        EXPECT_EQ(track_place_line(s).substr(0, 12), "on the track");
    }
}

TEST_F(PlaceFromTrack, SaysWhyItCannotPlace) {
    const double lat_before = panorama.view_lat;
    // Text that is not an offset leaves the status at CLOCK_OFFSET_EXPECTED.
    PageState s = edit_clock_offset(state, "two hours");
    s = place_at_track_time(std::move(s), panorama);
    EXPECT_EQ(s.status, CLOCK_OFFSET_EXPECTED);

    // -05:00 puts the photo at 15:32:05 UTC, hours after the track ends, so no point falls within
    // the window and the viewpoint stays put.
    s = place_at_track_time(edit_clock_offset(state, "-05:00"), panorama);
    EXPECT_EQ(s.status, "No track point within 10 minutes of the photo's time (2024-07-14 "
                        "15:32:05 UTC); the track runs from 2024-07-14 08:00:00 UTC to "
                        "2024-07-14 09:30:00 UTC");
    EXPECT_EQ(panorama.view_lat, lat_before);

    s = state;
    s.metadata.capture_time = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(track_time_offer(s).reason, PHOTO_WITHOUT_TIME);
    EXPECT_EQ(place_at_track_time(s, panorama).status, PHOTO_WITHOUT_TIME);

    // An untimed two-point track replaces the timed walk.
    s = load_track(state, panorama, gpx_of({{46, 7, 1000, ""}, {46.01, 7, 1010, ""}}), "x.gpx");
    EXPECT_EQ(track_time_offer(s).reason, TRACK_WITHOUT_TIMES);
    EXPECT_EQ(place_at_track_time(s, panorama).status, TRACK_WITHOUT_TIMES);
    EXPECT_EQ(panorama.view_lat, lat_before);

    s = state;
    s.metadata.latitude = 46;
    s.metadata.longitude = 7;
    EXPECT_FALSE(track_time_offer(s).shown) << "the photo places itself";
    s = state;
    s.photo_id = 0;
    EXPECT_FALSE(track_time_offer(s).shown) << "no photo";
}

} // namespace
} // namespace tarnik
