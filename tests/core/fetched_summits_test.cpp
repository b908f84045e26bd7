/*
 * Tests for fetched summits. They cover reading elevation text, turning raw records into FETCHED
 * hills, the same-summit rule (under 100 m apart and at most 50 m in height), new_summits against
 * a brute-force reference, and adding and removing fetched summits on a Panorama. The helpers
 * build hills from degrees stored as radians, turn metre offsets into degrees, and reduce a list
 * to the record fields and flags the list itself owns. The panorama tests check that adding keeps
 * listed records at their indices with track points last, and that removing restores the list
 * exactly.
 */
#include "core/fetched_summits.hpp"
#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace tarnik;

namespace {

Hill summit(double lat_deg, double lon_deg, double height, std::string name,
            std::uint32_t flags = 0) {
    Hill hill;
    hill.lat = lat_deg * RAD_PER_DEG;
    hill.lon = lon_deg * RAD_PER_DEG;
    hill.height = height;
    hill.name = std::move(name);
    hill.flags = flags;
    return hill;
}

// "f12": built by appending, as GCC 12 warns wrongly about a literal + std::string&&.
std::string numbered(const char* prefix, long number) {
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}

// Degrees of latitude for `metres` along a meridian.
double north_by(double metres) {
    // Metres over the radius is the arc's angle in radians, and dividing by RAD_PER_DEG gives
    // degrees. That is about 111 km per degree for a radius near 6371 km.
    return metres / MEAN_EARTH_RADIUS / RAD_PER_DEG;
}

// What new_summits must answer, by comparing every pair.
std::vector<std::size_t> new_summits_by_every_pair(std::span<const Hill> hills,
                                                   std::span<const Hill> fetched) {
    // A fetched record is known when some non-track hill matches it: a FETCHED hill only as the
    // exact same node (position and name), any other hill by same_summit. It is also known when an
    // earlier record of the same batch is that node. The indices of all other records come back,
    // in order.
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        bool known = false;
        for (const Hill& hill : hills) {
            // Track points never make a record known.
            if (hill.flags & TRACK_POINT) continue;
            const bool same_node = hill.lat == fetched[i].lat && hill.lon == fetched[i].lon &&
                                   hill.name == fetched[i].name;
            known = known || ((hill.flags & FETCHED) ? same_node : same_summit(hill, fetched[i]));
        }
        for (std::size_t j = 0; j < i; ++j) {
            known =
                known || (fetched[j].lat == fetched[i].lat && fetched[j].lon == fetched[i].lon &&
                          fetched[j].name == fetched[i].name);
        }
        if (!known) fresh.push_back(i);
    }
    return fresh;
}

// What a list record is, apart from what the view derives from it.
struct ListedRecord {
    double lat, lon, height;
    std::string name;
    std::uint32_t flags;
    bool operator==(const ListedRecord&) const = default;
};

std::vector<ListedRecord> records_of(const std::vector<Hill>& hills) {
    std::vector<ListedRecord> out;
    // Only DUPLICATE, TRACK_POINT and FETCHED are kept of the flags. Any other bits and fields are
    // left out of the comparison.
    for (const Hill& hill : hills)
        out.push_back({hill.lat, hill.lon, hill.height, hill.name,
                       hill.flags & (DUPLICATE | TRACK_POINT | FETCHED)});
    return out;
}

} // namespace

TEST(ReadEle, Table) {
    // Each text must read within 1e-9 of its metres. Feet are multiplied by 0.3048. A comma reads
    // as a decimal mark in 1234,5 and 1 234,567 but as a thousands separator in 4,478.
    const std::pair<const char*, double> usable[] = {
        {"4478", 4478},
        {"4478 m", 4478},
        {"4478m", 4478},
        {" 4478 M ", 4478},
        {"4478 metres", 4478},
        {"4478 meters", 4478},
        {"4478.5", 4478.5},
        {"4478.", 4478},
        {"4,478", 4478},
        {"14,411 ft", 14411 * 0.3048},
        {"14411 feet", 14411 * 0.3048},
        {"14411'", 14411 * 0.3048},
        {"1 234", 1234},
        {"1\xC2\xA0"
         "234 m",
         1234},
        {"1234,5", 1234.5},
        {"1 234,567", 1234.567},
        {"1,5", 1.5},
        {"-12", -12},
        {"0", 0},
        {"8848.86", 8848.86},
    };
    for (auto [text, metres] : usable) {
        std::optional<double> read = read_ele(text);
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_NEAR(*read, metres, 1e-9) << text;
    }
    // Refused: blanks, qualifiers, lists, other units, exponents, nan and inf, malformed grouping,
    // and heights out of range at both ends, such as 9001 m, 30000 ft (about 9144 m) and −501 m.
    const char* unusable[] = {
        "",        " ",           "m",         "abc",        "~4478",     "c. 4478", "4478;4480",
        "4478 km", "4478 m asl?", "1,234.5,6", "12,345 678", "nan",       "inf",     "1e3",
        "9001",    "30000 ft",    "-501",      "4478 mm",    "4.478.000", ",5",      "4478,"};
    for (const char* text : unusable)
        EXPECT_FALSE(read_ele(text).has_value()) << text;
}

TEST(SummitsFromRecords, KeepsNamedSummitsWithHeightsAndCountsTheRest) {
    // Of eight records, two without a usable height ("" and "ca. 2900") are counted. Two more are
    // dropped without being counted: the blank name and latitude 95.
    const SummitRecord records[] = {
        {46.5, 7.5, "Gipfel", "3012"},          {46.6, 7.6, "Ohne Höhe", ""},
        {46.7, 7.7, "Schätzung", "ca. 2900"},   {46.8, 7.8, "  ", "2000"},
        {95.0, 7.8, "Beyond the pole", "2000"}, {-33.4, -70.1, "  Cerro Plomo ", "17,815 ft"},
        {35.36, 138.73, "富士山", "3776"},      {31.8, 35.2, "הר הצופים", "826 m"},
    };
    FetchedSummits got = summits_from_records(records);
    EXPECT_EQ(got.without_height, 2u);
    ASSERT_EQ(got.hills.size(), 4u);
    EXPECT_EQ(got.hills[0].name, "Gipfel");
    EXPECT_DOUBLE_EQ(got.hills[0].lat, 46.5 * RAD_PER_DEG);
    EXPECT_DOUBLE_EQ(got.hills[0].lon, 7.5 * RAD_PER_DEG);
    EXPECT_EQ(got.hills[0].height, 3012);
    // Names come back trimmed, and 17,815 ft × 0.3048 ≈ 5430.0 m.
    EXPECT_EQ(got.hills[1].name, "Cerro Plomo");
    EXPECT_NEAR(got.hills[1].height, 5430.0, 0.1);
    EXPECT_EQ(got.hills[2].name, "富士山");
    EXPECT_EQ(got.hills[3].name, "הר הצופים");
    for (const Hill& hill : got.hills)
        EXPECT_EQ(hill.flags, FETCHED);
}

TEST(SameSummit, DistanceAndHeightBounds) {
    struct Case {
        double north_m, east_m, height_m;
        bool same;
    };
    // Each case is B's offset from A in metres north, east and up. The limit falls between 99 and
    // 101 m of distance: (70, 70) is about 99 m, (70, 72) about 100.4 m. It falls at 50 m of
    // height either way.
    const Case cases[] = {
        {0, 0, 0, true},    {99, 0, 0, true},   {101, 0, 0, false}, {0, 99, 0, true},
        {0, 101, 0, false}, {70, 70, 50, true}, {70, 72, 0, false}, {0, 0, 50.5, false},
        {0, 0, -50, true},  {0, 0, -51, false},
    };
    // The equator and the far north and south check that eastward distance is measured in metres,
    // not degrees.
    for (double lat : {0.0, 46.0, -70.0}) {
        const Hill a = summit(lat, 10, 3000, "A");
        for (const Case& c : cases) {
            // A metre east spans 1 / cos(lat) times the degrees of a metre north.
            const double east_deg = north_by(c.east_m) / std::cos(lat * RAD_PER_DEG);
            const Hill b = summit(lat + north_by(c.north_m), 10 + east_deg, 3000 + c.height_m, "B");
            EXPECT_EQ(same_summit(a, b), c.same)
                << "lat " << lat << " north " << c.north_m << " east " << c.east_m;
            // The rule must give the same answer either way round.
            EXPECT_EQ(same_summit(b, a), c.same);
        }
    }
}

TEST(NewSummits, MatchesEveryPairOnDenseRandomScenes) {
    // A fixed seed, so every run draws the same 20 scenes.
    std::mt19937 random(21);
    for (int scene = 0; scene < 20; ++scene) {
        // Crowded: a few kilometres square, so that many pairs fall within 100 m and 50 m.
        std::uniform_real_distribution<double> offset(-0.02, 0.02);
        std::uniform_real_distribution<double> height(2000, 2300);
        std::uniform_int_distribution<int> coin(0, 9);
        const double lat0 = scene % 2 ? 46.0 : -62.0;
        std::vector<Hill> hills;
        for (int i = 0; i < 300; ++i) {
            // About 10 % of the list are track points. Of the rest, a second draw makes 3 in 10
            // FETCHED, about 27 % of all hills.
            const std::uint32_t flags = coin(random) == 0  ? std::uint32_t{TRACK_POINT}
                                        : coin(random) < 3 ? std::uint32_t{FETCHED}
                                                           : 0u;
            // Names repeat every 40 hills, so equal names at different places check that a name
            // alone never makes a match.
            hills.push_back(summit(lat0 + offset(random), 8 + offset(random), height(random),
                                   numbered("h", i % 40), flags));
        }
        std::vector<Hill> fetched;
        for (int i = 0; i < 300; ++i) {
            // Some repeat a record exactly: a node of an earlier answer, or of this one.
            if (coin(random) == 0 && !fetched.empty()) {
                // An exact copy of an earlier record of this batch, which must count as known.
                fetched.push_back(fetched[static_cast<std::size_t>(random()) % fetched.size()]);
            } else if (coin(random) == 0) {
                Hill again = hills[static_cast<std::size_t>(random()) % hills.size()];
                // A listed hill fetched again: it is known by same_summit when the listed one is
                // not FETCHED, by the exact node when it is, and not at all when it is a track
                // point.
                again.flags = FETCHED;
                fetched.push_back(again);
            } else {
                fetched.push_back(summit(lat0 + offset(random), 8 + offset(random), height(random),
                                         numbered("f", i % 40), FETCHED));
            }
        }
        // The two answers must agree exactly, including the order of the indices.
        EXPECT_EQ(new_summits(hills, fetched), new_summits_by_every_pair(hills, fetched))
            << "scene " << scene;
    }
}

TEST(FetchedSummits, JoinTheListAndLeaveItAsItWas) {
    Panorama panorama;
    panorama.view_lat = 46 * RAD_PER_DEG;
    panorama.view_lon = 7.5 * RAD_PER_DEG;
    panorama.view_height = 1500;
    // The list, with a duplicate of its own, then a track.
    panorama.hills = {summit(46.10, 7.60, 3000, "LISTED A"), summit(46.20, 7.70, 3500, "LISTED B"),
                      summit(46.20, 7.70, 3520, "LISTED B AGAIN"),
                      summit(46.30, 7.40, 2800, "LISTED C")};
    // Flags duplicates within the list, here the pair at 46.20, 7.70, so `before` holds those
    // flags.
    mark_duplicates(panorama.hills);
    // The track is added after the list. The checks below expect it to stay last once fetched
    // summits are inserted.
    add_hills(panorama, std::vector<Hill>{summit(46.01, 7.51, 1600, "", TRACK_POINT),
                                          summit(46.02, 7.52, 1700, "", TRACK_POINT)});
    const std::vector<ListedRecord> before = records_of(panorama.hills);

    const std::vector<Hill> fetched = {
        // 60 m north and 30 m higher than LISTED A: the same summit, the list's record stays.
        summit(46.10 + north_by(60), 7.60, 3030, "Punta A", FETCHED),
        // 60 m north but 80 m higher: another summit.
        summit(46.20 + north_by(60), 7.70, 3580, "Punta B", FETCHED),
        // Two nodes of one summit (a peak and a volcano): both kept, the second flagged.
        summit(46.40, 7.80, 3100, "Monte D", FETCHED),
        summit(46.40, 7.80, 3110, "Monte D (volcano)", FETCHED),
        summit(46.50, 7.90, 2900, "Monte E", FETCHED),
    };
    // Four of five are added. Punta A matches LISTED A (60 m away, 30 m up) and is dropped. Punta
    // B is 80 m above LISTED B and 60 m above LISTED B AGAIN, beyond the 50 m limit, so it stays.
    EXPECT_EQ(add_fetched_summits(panorama, fetched), 4u);
    ASSERT_EQ(panorama.hills.size(), 10u);
    // The list's records keep their indices, the summits follow, the track points come last.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(records_of(panorama.hills)[i], before[i]) << i;
    // Fetched summits take indices 4 to 7 in their given order, between the list and the track.
    EXPECT_EQ(panorama.hills[4].name, "Punta B");
    EXPECT_EQ(panorama.hills[5].name, "Monte D");
    // Of two nodes of one summit, the first stays unflagged and the second is flagged DUPLICATE
    // while staying FETCHED.
    EXPECT_EQ(panorama.hills[5].flags & DUPLICATE, 0u);
    EXPECT_EQ(panorama.hills[6].name, "Monte D (volcano)");
    EXPECT_EQ(panorama.hills[6].flags & (DUPLICATE | FETCHED), DUPLICATE | FETCHED);
    EXPECT_TRUE(panorama.hills[8].flags & TRACK_POINT);
    EXPECT_TRUE(panorama.hills[9].flags & TRACK_POINT);
    EXPECT_EQ(panorama.sorted.size(), 10u);

    // The same answer again, and a neighbouring one repeating a node on the common edge.
    EXPECT_EQ(add_fetched_summits(panorama, fetched), 0u);
    // fetched[4] (Monte E) is already held, so only F is new, giving 11 hills.
    EXPECT_EQ(add_fetched_summits(
                  panorama, std::vector<Hill>{fetched[4], summit(46.6, 7.9, 2500, "F", FETCHED)}),
              1u);
    EXPECT_EQ(panorama.hills.size(), 11u);

    // All five fetched hills go, and the list and the track come back as before, flags included,
    // with sorted down to 6.
    EXPECT_EQ(remove_fetched_summits(panorama), 5u);
    EXPECT_EQ(records_of(panorama.hills), before);
    EXPECT_EQ(panorama.sorted.size(), before.size());
}

TEST(FetchedSummits, NeverFlagTheListsRecords) {
    // Summits scattered closely around listed ones never make a listed record a duplicate, so
    // that taking them out again restores the list's flags exactly.
    std::mt19937 random(7);
    // Offsets of up to 150 m each way and 80 m in height put many fetched summits within the
    // same-summit limits of a listed one, and many just outside them.
    std::uniform_real_distribution<double> near(-north_by(150), north_by(150));
    std::uniform_real_distribution<double> height(-80, 80);
    Panorama panorama;
    // Listed summits 0.01° (about 1.1 km) apart, all at 3000 m.
    for (int i = 0; i < 200; ++i)
        panorama.hills.push_back(summit(46 + 0.01 * i, 7, 3000, numbered("L", i)));
    mark_duplicates(panorama.hills);
    const std::vector<ListedRecord> before = records_of(panorama.hills);
    std::vector<Hill> fetched;
    for (int i = 0; i < 2000; ++i) {
        // Ten fetched summits are scattered around each listed one.
        const Hill& around = panorama.hills[static_cast<std::size_t>(i) % 200];
        fetched.push_back(summit(around.lat / RAD_PER_DEG + near(random),
                                 7 + near(random) / std::cos(46 * RAD_PER_DEG),
                                 3000 + height(random), numbered("F", i), FETCHED));
    }
    add_fetched_summits(panorama, fetched);
    // Only the DUPLICATE bit is checked here. The full comparison follows the removal.
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(panorama.hills[i].flags & DUPLICATE, before[i].flags & DUPLICATE) << i;
    remove_fetched_summits(panorama);
    EXPECT_EQ(records_of(panorama.hills), before);
}
