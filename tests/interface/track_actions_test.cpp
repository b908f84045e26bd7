#include "interface/logic/track_actions.hpp"

#include "core/track.hpp"
#include "tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tarnik {
namespace {

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes hike_gpx() {
    std::ifstream in(TARNIK_SOURCE_DIR "/tests/fixtures/gpx/hike.gpx", std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string two_point_gpx() {
    return "<gpx><trk><trkseg><trkpt lat=\"45.99\" lon=\"7.80\"/>"
           "<trkpt lat=\"46.00\" lon=\"7.81\"><ele>2900</ele></trkpt></trkseg></trk></gpx>";
}

class LoadTrack : public ::testing::Test {
  protected:
    Panorama panorama = testing::shipped_panorama(45.9833, 7.7846, 3089);
    std::size_t peaks = panorama.hills.size();
    PageState state;

    void SetUp() override { state.markers = {{10, 20, 5}, {-30, 4, 7}}; }

    void expect_track(std::size_t points) {
        ASSERT_EQ(panorama.hills.size(), peaks + points);
        ASSERT_EQ(state.track_hills.size(), points);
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

    state = load_track(state, panorama, bytes_of(two_point_gpx()), "second.gpx");
    EXPECT_EQ(state.status, "Track second.gpx: 2 points");
    expect_track(2);
    EXPECT_EQ(state.markers.size(), 2u);
    EXPECT_EQ(state.markers[1].hill, 7u);
}

TEST_F(LoadTrack, AFailureKeepsThePreviousTrack) {
    state = load_track(state, panorama, bytes_of(two_point_gpx()), "first.gpx");
    expect_track(2);
    Bytes too_large(MAX_GPX_BYTES + 1, ' ');
    struct Case {
        Result<Bytes> read;
        std::string status_start;
    };
    Case cases[] = {
        {Error{"read failed: NotReadableError"},
         "Failed to read bad.gpx: read failed: NotReadableError"},
        {bytes_of("this is not XML"), "GPX failed: "},
        {bytes_of("<gpx><trkpt lat=\"1\" lon=\"2\"></gpx>"), "GPX failed: "},
        {bytes_of("<gpx><wpt lat=\"1\" lon=\"2\"/><rte><rtept lat=\"1\" lon=\"2\"/></rte></gpx>"),
         "GPX failed: no track points"},
        {too_large, "GPX failed: file too large (67108865 bytes)"},
    };
    for (const Case& c : cases) {
        PageState next = load_track(state, panorama, c.read, "bad.gpx");
        EXPECT_TRUE(next.status.starts_with(c.status_start)) << next.status;
        EXPECT_GT(next.status.size(), std::string("GPX failed: ").size()) << next.status;
        EXPECT_EQ(next.track_hills, state.track_hills);
        expect_track(2);
    }
}

} // namespace
} // namespace tarnik
