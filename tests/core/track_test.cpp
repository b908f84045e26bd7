/*
 * Checks the GPX readers on small documents. load_gpx_from_bytes turns track points into Hill
 * records, read_gpx_track keeps each point's time, height and distance along, and check_gpx_size
 * and read_latlon are checked as well. The load and load_gpx_track_text wrappers pass a string's
 * bytes as a ByteView, and gpx wraps a body in one track and segment, so each case writes only the
 * points it is about. Expected coordinates are in degrees and are compared after conversion to
 * radians.
 */
#include "core/numbers.hpp"
#include "core/track.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace tarnik {
namespace {

// Passes the string's own bytes, without a terminating zero, as a pointer and a length.
Result<std::vector<Hill>> load(std::string_view text) {
    return load_gpx_from_bytes(
        ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Result<std::vector<TrackPoint>> load_gpx_track_text(std::string_view text) {
    return read_gpx_track(
        ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string gpx(std::string_view body) {
    return "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\"><trk><trkseg>" + std::string(body) +
           "</trkseg></trk></gpx>\n";
}

// A self-closing point with only lat and lon, which the readers take as having no height.
std::string trkpt(double lat, double lon) {
    return "<trkpt lat=\"" + shortest(lat) + "\" lon=\"" + shortest(lon) + "\"/>";
}

// Degrees and metres as a case writes them. The loops scale lat and lon by RAD_PER_DEG to match
// the radians in the Hill records.
struct Point {
    double lat, lon, ele; // degrees, degrees, metres
};

TEST(LoadGpx, ReadsTrackPointsByTheRules) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Point> want;
    };
    // Only an ele that is a direct child of trkpt sets the height, and a later non-empty direct
    // ele replaces an earlier one. Text that does not read as a finite number leaves 0, and CDATA
    // is not taken, while character references are. Names match on their local part after any
    // prefix and are case-sensitive. A point without a usable lat or lon is dropped, and so is a
    // point equal to the one just before it, but not a later return to the same place.
    const std::vector<Case> cases = {
        {"self-closing point", gpx("<trkpt lat=\"47.5\" lon=\"13.1\"/>"), {{47.5, 13.1, 0}}},
        {"elevation as a direct child",
         gpx("<trkpt lat=\"1\" lon=\"2\"><time>x</time><ele>\n  1234.5 \n</ele></trkpt>"),
         {{1, 2, 1234.5}}},
        {"elevation inside extensions is not the point's",
         gpx("<trkpt lat=\"1\" lon=\"2\"><extensions><ele>99</ele></extensions></trkpt>"),
         {{1, 2, 0}}},
        {"direct elevation wins over a later nested one",
         gpx("<trkpt lat=\"1\" lon=\"2\"><ele>5</ele><extensions><x:ele>99</x:ele></extensions>"
             "</trkpt>"),
         {{1, 2, 5}}},
        {"empty ele is ignored",
         gpx("<trkpt lat=\"1\" lon=\"2\"><ele>5</ele><ele/></trkpt>"),
         {{1, 2, 5}}},
        {"unreadable elevation text leaves 0",
         gpx("<trkpt lat=\"1\" lon=\"2\"><ele>high</ele></trkpt>"
             "<trkpt lat=\"3\" lon=\"4\"><ele>nan</ele></trkpt>"),
         {{1, 2, 0}, {3, 4, 0}}},
        {"CDATA is not elevation text",
         gpx("<trkpt lat=\"1\" lon=\"2\"><ele><![CDATA[7]]></ele></trkpt>"),
         {{1, 2, 0}}},
        {"character references are part of the text",
         gpx("<trkpt lat=\"1\" lon=\"2\"><ele>&#49;&#50;.5</ele></trkpt>"),
         {{1, 2, 12.5}}},
        {"prefixed element and attribute names",
         "<g:gpx xmlns:g=\"http://www.topografix.com/GPX/1/1\"><g:trk><g:trkseg>"
         "<g:trkpt g:lat=\"46.25\" g:lon=\"-7.5\"><g:ele>3000</g:ele></g:trkpt>"
         "<g:trkpt g:lat=\"46.5\" g:lon=\"7.75\"/></g:trkseg></g:trk></g:gpx>",
         {{46.25, -7.5, 3000}, {46.5, 7.75, 0}}},
        {"names are case-sensitive",
         gpx("<TRKPT lat=\"1\" lon=\"2\"/><trkpt LAT=\"1\" lon=\"2\"/>" + trkpt(3, 4)),
         {{3, 4, 0}}},
        {"blanks around coordinates",
         gpx("<trkpt lat=\" 1.5\t\" lon=\"\n-2e1 \"/>"),
         {{1.5, -20, 0}}},
        {"missing lon, non-number lat and infinite lat are dropped",
         gpx("<trkpt lat=\"1\"/><trkpt lat=\"north\" lon=\"2\"><ele>3</ele></trkpt>"
             "<trkpt lat=\"inf\" lon=\"2\"/>" +
             trkpt(5, 6)),
         {{5, 6, 0}}},
        {"consecutive repeats keep the first",
         gpx("<trkpt lat=\"1\" lon=\"2\"><ele>10</ele></trkpt>"
             "<trkpt lat=\"1.0\" lon=\"2\"><ele>20</ele></trkpt>" +
             trkpt(3, 4) + trkpt(1, 2)),
         {{1, 2, 10}, {3, 4, 0}, {1, 2, 0}}},
        {"waypoints and route points beside a track are ignored",
         "<gpx><wpt lat=\"9\" lon=\"9\"/><rte><rtept lat=\"8\" lon=\"8\"/></rte><trk><trkseg>" +
             trkpt(1, 2) + "</trkseg></trk></gpx>",
         {{1, 2, 0}}},
        {"byte-order mark and a foreign encoding declaration",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><gpx><trk><name>M\xC3\xB6nch"
         "</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk></gpx>",
         {{1, 2, 0}}},
        {"invalid UTF-8 is replaced, not refused",
         "<gpx><trk><name>\xFF\xFE</name><trkseg>" + trkpt(1, 2) + "</trkseg></trk></gpx>",
         {{1, 2, 0}}},
        {"a self-closing point inside an open one leaves the open one alone",
         gpx("<trkpt lat=\"1\" lon=\"2\"><ele>5</ele><trkpt lat=\"3\" lon=\"4\"/><ele>6</ele>"
             "</trkpt>"),
         {{3, 4, 0}, {1, 2, 6}}},
        {"the same after a byte-order mark and a multi-byte name",
         "\xEF\xBB\xBF<gpx><trk><name>\xC3\xA9\xFF</name><trkseg><trkpt lat=\"1\" lon=\"2\">"
         "<ele>5</ele><trkpt lat=\"3\" lon=\"4\"/><ele>6</ele></trkpt></trkseg></trk></gpx>",
         {{3, 4, 0}, {1, 2, 6}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The wrapper treats text of any encoding declaration as bytes, and invalid UTF-8 in a
        // name does not stop the points from being read.
        auto result = load(c.text);
        ASSERT_TRUE(result) << result.error();
        const auto& hills = result.value();
        ASSERT_EQ(hills.size(), c.want.size());
        for (std::size_t i = 0; i < hills.size(); ++i) {
            // Every record from a track gets the same name and flag, and zero for alph and x,
            // whatever the point held.
            EXPECT_EQ(hills[i].name, "track");
            EXPECT_EQ(hills[i].flags, TRACK_POINT);
            // EXPECT_DOUBLE_EQ allows a few units in the last place, since the degrees-to-radians
            // product may round differently.
            EXPECT_DOUBLE_EQ(hills[i].lat, c.want[i].lat * RAD_PER_DEG) << i;
            EXPECT_DOUBLE_EQ(hills[i].lon, c.want[i].lon * RAD_PER_DEG) << i;
            EXPECT_EQ(hills[i].height, c.want[i].ele) << i;
            EXPECT_EQ(hills[i].alph, 0);
            EXPECT_EQ(hills[i].x, 0);
        }
    }
}

TEST(LoadGpx, FailsWithTheRightMessage) {
    // Each entity from b to j is ten references to the one before it, so &j; stands for 10^9
    // copies of a's text. The parser stops the expansion whether it appears in element text or in
    // an attribute.
    const std::string bomb_entities =
        "<!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c "
        "\"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e "
        "\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
        "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">"
        "<!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\"><!ENTITY i "
        "\"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">"
        "<!ENTITY j \"&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;\">]>";
    const std::string amplification =
        "limit on input amplification factor (from DTD and entities) breached";
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"routes and waypoints only",
         "<gpx><wpt lat=\"1\" lon=\"2\"/><rte><rtept lat=\"1\" lon=\"2\"/></rte></gpx>",
         "no track points"},
        {"no usable point", gpx("<trkpt lat=\"1\"/><trkpt/>"), "no track points"},
        {"unmatched end tag", "<gpx>\n<trk></gpx>", "mismatched tag at line 2, column 8"},
        {"bad syntax", "<gpx><trkpt lat=1 lon=2/></gpx>",
         "not well-formed (invalid token) at line 1, column 17"},
        {"undefined entity", gpx("<trkpt lat=\"&x;\" lon=\"2\"/>"), "undefined entity"},
        {"empty file", "", "no element found at line 1, column 1"},
        {"entity bomb in text", bomb_entities + "<gpx><trk><name>&j;</name></trk></gpx>",
         amplification},
        {"entity bomb in an attribute",
         bomb_entities + "<gpx><trk><trkseg><trkpt lat=\"&j;\" lon=\"1\"/></trkseg></trk></gpx>",
         amplification},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto result = load(c.text);
        ASSERT_FALSE(result);
        // Only a prefix of the message is compared, so anything the parser appends after it does
        // not matter.
        EXPECT_EQ(result.error().substr(0, c.error.size()), c.error) << result.error();
    }
}

// Trailing spaces after the root element are still well-formed, so a file padded to exactly
// MAX_GPX_BYTES loads. One byte more is refused before parsing, and the message gives the size,
// here 67108865.
TEST(LoadGpx, RefusesFilesOverTheSizeLimitUnread) {
    std::string text = gpx(trkpt(1, 2));
    text.resize(MAX_GPX_BYTES, ' ');
    ASSERT_TRUE(load(text));
    text.push_back(' ');
    auto result = load(text);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "file too large (67108865 bytes)");
    // The same test on a size alone, for a reader that has not read the file yet.
    EXPECT_TRUE(check_gpx_size(MAX_GPX_BYTES));
    // A size beyond 32 bits is still reported in full.
    EXPECT_EQ(check_gpx_size(5'000'000'000).error(), "file too large (5000000000 bytes)");
}

TEST(LoadGpx, ThinsToAtMostTwoThousandPoints) {
    struct Case {
        int points, kept, step;
    };
    // The stride is points / 2000 rounded up, and every stride-th point is kept from the first.
    // For 4001 points that is a stride of 3, keeping indexes 0, 3, …, 3999, which is 1334 points.
    // For 2001 points it is a stride of 2, keeping 1001.
    for (auto [points, kept, step] : {Case{1, 1, 1}, Case{2000, 2000, 1}, Case{2001, 1001, 2},
                                      Case{4000, 2000, 2}, Case{4001, 1334, 3}}) {
        std::string body;
        for (int i = 0; i < points; ++i)
            body += trkpt(45 + i * 1e-4, 7);
        auto result = load(gpx(body));
        ASSERT_TRUE(result) << result.error();
        const auto& hills = result.value();
        ASSERT_EQ(hills.size(), static_cast<std::size_t>(kept)) << points;
        for (int k = 0; k < kept; ++k)
            ASSERT_DOUBLE_EQ(hills[k].lat, (45 + k * step * 1e-4) * RAD_PER_DEG) << points;
    }
}

TEST(ReadGpxTrack, KeepsEachPointsOwnTimeAndHeight) {
    const std::string text =
        gpx("<trkpt lat=\"1\" lon=\"2\"><ele>100</ele><time>2024-07-14T08:10:05Z</time></trkpt>"
            "<trkpt lat=\"1.001\" lon=\"2\"><time>2024-07-14T10:10:06+02:00</time></trkpt>"
            "<trkpt lat=\"1.002\" lon=\"2\"><time>soon</time><ele>x</ele></trkpt>"
            "<trkpt lat=\"1.003\" lon=\"2\"><extensions><time>2024-07-14T09:00:00Z</time>"
            "</extensions></trkpt>"
            "<trkpt lat=\"1.004\" lon=\"2\"><time>2024-07-14T08:10:00Z</time><time></time>"
            "</trkpt>");
    auto result = load_gpx_track_text(text);
    ASSERT_TRUE(result) << result.error();
    const auto& points = result.value();
    ASSERT_EQ(points.size(), 5u);
    const double t0 = 1720944605; // 2024-07-14 08:10:05 UTC
    EXPECT_EQ(points[0].time, t0);
    EXPECT_EQ(points[0].height, 100);
    // 10:10:06+02:00 is 08:10:06 UTC, so the offset is applied and the time is one second after
    // t0.
    EXPECT_EQ(points[1].time, t0 + 1);
    // Here, unlike in the Hill records, a point without ele has a NaN height.
    EXPECT_TRUE(std::isnan(points[1].height));
    EXPECT_TRUE(std::isnan(points[2].time)) << "unreadable";
    EXPECT_TRUE(std::isnan(points[2].height)) << "unreadable";
    EXPECT_TRUE(std::isnan(points[3].time)) << "not the point's own";
    // The fifth point has a readable time followed by an empty time element, and ends up with no
    // time.
    EXPECT_TRUE(std::isnan(points[4].time)) << "an empty <time> clears it, as an empty <ele> does";
    // The Hill records keep the written rule: no height is 0.
    std::vector<Hill> hills = track_hills(points);
    EXPECT_EQ(hills[1].height, 0);
    EXPECT_EQ(hills[0].height, 100);
}

TEST(ReadGpxTrack, MeasuresTheDistanceAlongEveryPointReadBeforeThinning) {
    // 4001 points 0.0001° of latitude apart (11.12 m), one step east and back after each tenth:
    // thinning keeps every third, but the distance counts all the way.
    std::string body;
    double lat = 45;
    for (int i = 0; i < 4001; ++i) {
        // Point 5 of every ten steps 0.0001° east and the next steps back, so the path zigzags and
        // is longer than its straight line.
        const double lon = i % 10 == 5 ? 7.0001 : 7;
        body += trkpt(lat, lon);
        lat += 1e-4;
    }
    auto result = load_gpx_track_text(gpx(body));
    ASSERT_TRUE(result) << result.error();
    const auto& points = result.value();
    ASSERT_EQ(points.size(), 1334u);
    EXPECT_EQ(points[0].along, 0);
    // The reference: the same haversine sum over all points, by a plain loop.
    double expected = 0;
    // 3·1333 = 3999 is the input index of the last kept point, so the reference sum ends where the
    // kept track ends.
    for (int i = 1; i <= 3 * 1333; ++i) {
        const double lat0 = (45 + (i - 1) * 1e-4) * RAD_PER_DEG,
                     lat1 = (45 + i * 1e-4) * RAD_PER_DEG;
        const double lon0 = ((i - 1) % 10 == 5 ? 7.0001 : 7) * RAD_PER_DEG;
        const double lon1 = (i % 10 == 5 ? 7.0001 : 7) * RAD_PER_DEG;
        // The same haversine and the same radius 6371000.785 m as the track helpers, so the two
        // can agree to a millimetre.
        const double a = std::pow(std::sin((lat1 - lat0) / 2), 2) +
                         std::cos(lat0) * std::cos(lat1) * std::pow(std::sin((lon1 - lon0) / 2), 2);
        expected += 2 * 6371000.785 * std::asin(std::sqrt(a));
    }
    EXPECT_NEAR(points.back().along, expected, 1e-3);
    EXPECT_GT(points.back().along, 1333 * 3 * 11.1); // more than the straight line north
}

TEST(ReadLatlon, MatchesLocalNamesAndLetLaterAttributesWin) {
    // A null-terminated list of name/value pairs. "a:lon" counts as lon and "b:lat" overrides the
    // earlier "lat" after its blanks are trimmed, while "lonx" is neither.
    const char* attributes[] = {"lat", "1", "a:lon", "2", "b:lat", " 3 ", "lonx", "9", nullptr};
    auto [lat, lon] = read_latlon(attributes);
    EXPECT_EQ(lat, 3);
    EXPECT_EQ(lon, 2);
    const char* none[] = {"x", "1", nullptr};
    auto [lat2, lon2] = read_latlon(none);
    // Without a matching name, both values are NaN rather than 0.
    EXPECT_TRUE(std::isnan(lat2) && std::isnan(lon2));
}

} // namespace
} // namespace tarnik
