/*
 * Tests the peak list reader, its lenient number parser, the descending index sort, duplicate
 * marking and the bounded gunzip. Reader tests turn a string into bytes through a local helper
 * that keeps only the hills. A plain reference reader and a reference stable sort give the results
 * that the faster code must match: bit for bit for numbers, index for index for orders. Duplicate
 * tests read a list, run mark_duplicates, and turn the flags into a string of 'D' and '.'. Gunzip
 * tests pack text with a test helper, then check round trips, trailing bytes, error messages and
 * the unpacked-size bound.
 */
#include "core/hill.hpp"
#include "core/numbers.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/peak_list_reference.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace tarnik;

namespace {

// Reinterprets the characters as bytes for read_peak_list and returns only its hills member, so
// each test states its input as text.
std::vector<Hill> read(std::string_view text) {
    return read_peak_list(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))
        .hills;
}

} // namespace

// The cases pin the parser's rule: skip leading blanks, take the longest number that starts there,
// ignore the rest, and give 0 where no number starts. Traced: "12 34" stops at the blank and gives
// 12; "1e" and "1e+" drop the dangling exponent and give 1; "+-3" has two signs and gives 0;
// "0x10" gives 0, so there is no hexadecimal form.
TEST(LenientNumber, Table) {
    const std::pair<const char*, double> cases[] = {
        {"2871", 2871},
        {" 47.5 ", 47.5},
        {"", 0},
        {"   ", 0},
        {"2917m", 2917},
        {"46.5N", 46.5},
        {"abc", 0},
        {"-12.5e1", -125},
        {"+3", 3},
        {".5", 0.5},
        {"5.", 5},
        {"1e", 1},
        {"1e+", 1},
        {"-", 0},
        {"+-3", 0},
        {"12 34", 12},
        {"2871\r", 2871},
        {"0x10", 0},
        {"\xA0"
         "7\x85",
         7},
    };
    // Streaming `text` into the failure message names the input that failed.
    for (auto [text, expected] : cases)
        EXPECT_EQ(read_lenient_number(text), expected) << text;
    // Infinity and NaN spellings are accepted; isinf and isnan are used because NaN never compares
    // equal to the expected value.
    EXPECT_TRUE(std::isinf(read_lenient_number("Infinity")));
    EXPECT_TRUE(std::isinf(read_lenient_number("-inf")));
    EXPECT_TRUE(std::isnan(read_lenient_number("NaN")));
}

// Seven records come from nine lines. The line with no comma gives none, and so does the line
// whose name holds an extra comma. A three-field line reads as latitude, longitude and height with
// an empty name. A six-field line takes the name from its second field and the numbers from its
// last three.
TEST(PeakList, LineRules) {
    const std::string text = "peak_17,GROSSER BERG,,47.123456,11.654321,2871\n"
                             "47.2,11.4,1980\n"
                             "peak_18,KOPF, WEST,,47.1,11.3,2400\n"
                             "# sources, lists, notes\n"
                             "# a comment without commas\n"
                             "a,b,c\n"
                             "47.5,11.5,abc\n"
                             "id, Spaced Name ,,1,2,3\r\n"
                             "p,Z\xFCrichberg,,47.38572,8.56687,676";
    auto hills = read(text);
    ASSERT_EQ(hills.size(), 7u);
    EXPECT_EQ(hills[0].name, "GROSSER BERG");
    // Degrees in the file are stored as radians, multiplied by RAD_PER_DEG.
    EXPECT_DOUBLE_EQ(hills[0].lat, 47.123456 * RAD_PER_DEG);
    EXPECT_DOUBLE_EQ(hills[0].lon, 11.654321 * RAD_PER_DEG);
    EXPECT_EQ(hills[0].height, 2871);
    EXPECT_EQ(hills[1].name, "");
    EXPECT_EQ(hills[1].height, 1980);
    // "# sources, lists, notes" has two commas: an unnamed record at 0, 0, 0.
    EXPECT_EQ(hills[2].lat, 0);
    EXPECT_EQ(hills[2].height, 0);
    EXPECT_EQ(hills[3].lat, 0); // a,b,c
    EXPECT_DOUBLE_EQ(hills[4].lat, 47.5 * RAD_PER_DEG);
    // A height field that is no number reads as 0; it does not reject the record.
    EXPECT_EQ(hills[4].height, 0);
    // Blanks around a name are kept, unlike blanks around number fields, which the parser skips.
    EXPECT_EQ(hills[5].name, " Spaced Name ");
    EXPECT_EQ(hills[5].height, 3); // the CR is trimmed from the last field
    // The name's single high byte is expected back as a two-byte sequence.
    EXPECT_EQ(hills[6].name, "Z\xC3\xBCrichberg");
    EXPECT_EQ(hills[6].height, 676); // no final line feed
    // The reader leaves flags and alph at zero for every record.
    for (const Hill& hill : hills) {
        EXPECT_EQ(hill.flags, 0u);
        EXPECT_EQ(hill.alph, 0);
    }
}

TEST(PeakList, ByteOrderMarkIsNotPartOfTheFirstLine) {
    // The three leading bytes are dropped before the first line is split, so its latitude field
    // still reads as 47.2.
    auto hills = read("\xEF\xBB\xBF"
                      "47.2,11.4,1980\n");
    ASSERT_EQ(hills.size(), 1u);
    EXPECT_DOUBLE_EQ(hills[0].lat, 47.2 * RAD_PER_DEG);
}

// Input with no bytes and input with only line feeds both give no records. LF and CRLF line ends
// must give the same records field for field.
TEST(PeakList, EmptyAndCrLf) {
    EXPECT_TRUE(read("").empty());
    EXPECT_TRUE(read("\n\n").empty());
    auto lf = read("a,N1,,46,7,3000\na,N2,,46.1,7.1,3100\n");
    auto crlf = read("a,N1,,46,7,3000\r\na,N2,,46.1,7.1,3100\r\n");
    ASSERT_EQ(lf.size(), crlf.size());
    for (std::size_t i = 0; i < lf.size(); ++i) {
        EXPECT_EQ(lf[i].name, crlf[i].name);
        // Exact equality: the same numeric text must give the same double whichever line end
        // follows it.
        EXPECT_EQ(lf[i].lat, crlf[i].lat);
        EXPECT_EQ(lf[i].height, crlf[i].height);
    }
}

namespace {

// Records the plain reader gives for `text`, compared field by field, numbers bit for bit.
void expect_same_as_reference(std::string_view text) {
    const ByteView bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const std::vector<Hill> fast = read_peak_list(bytes).hills;
    const std::vector<Hill> plain = tarnik::testing::read_peak_list_reference(bytes);
    ASSERT_EQ(fast.size(), plain.size());
    // Comparing bit patterns makes -0 differ from 0 and catches any difference in rounding. Two
    // NaNs count as the same whatever their payloads.
    auto same = [](double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b) ||
               (std::isnan(a) && std::isnan(b));
    };
    for (std::size_t i = 0; i < fast.size(); ++i) {
        // ASSERT stops at the first record that differs, so a 20000-line input does not flood the
        // output.
        ASSERT_TRUE(same(fast[i].lat, plain[i].lat))
            << i << ": " << fast[i].lat << " " << plain[i].lat;
        ASSERT_TRUE(same(fast[i].lon, plain[i].lon)) << i;
        ASSERT_TRUE(same(fast[i].height, plain[i].height)) << i;
        ASSERT_EQ(fast[i].name, plain[i].name) << i;
    }
}

} // namespace

TEST(PeakList, SameAsPlainReader) {
    // The list that ships with the program is the first input and must read identically by both
    // readers.
    const Bytes shipped = tarnik::testing::shipped_peak_list();
    expect_same_as_reference(
        std::string_view(reinterpret_cast<const char*>(shipped.data()), shipped.size()));

    // Lines built from pieces that take every path of the number and field rules: signs, points,
    // 15 and 16 digits, exponents, suffixes, spaces of both kinds, empty and extra fields.
    const char* const pieces[] = {"46.5",
                                  "-7.25",
                                  "+3",
                                  "-0",
                                  ".5",
                                  "5.",
                                  "-.",
                                  "+-1",
                                  "1e5",
                                  "1.5e-3",
                                  "2917m",
                                  "0x1f",
                                  " 12 ",
                                  "\xA0"
                                  "7\x85",
                                  "123456789012345",
                                  "1234567890123456",
                                  "0.000000000000001",
                                  "99999999999999.9",
                                  "nan",
                                  "-inf",
                                  "",
                                  "abc",
                                  "1.2.3",
                                  "\xE9t\xE9",
                                  "\r",
                                  "4478\r"};
    // The fixed seed makes the generated text the same on every run, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    auto piece = [&] { return std::string(pieces[random() % std::size(pieces)]); };
    std::string text;
    for (int line = 0; line < 20000; ++line) {
        // Between 1 and 8 fields, so lines with too few fields, three, six, seven and eight fields
        // all occur.
        const int fields = 1 + static_cast<int>(random() % 8);
        for (int field = 0; field < fields; ++field) {
            if (field > 0) text += ',';
            text += piece();
        }
        // Every line ends in a line feed; the "\r" pieces put a carriage return before it on some
        // lines, or in the middle of a line.
        text += '\n';
    }
    expect_same_as_reference(text);
}

namespace {

// The order of a stable sort of the indices by key, largest first, keys that are not numbers last.
std::vector<std::size_t> stable_descending_reference(const std::vector<double>& keys) {
    std::vector<std::size_t> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // A NaN key is never ordered before anything, and any other key is ordered before a NaN, so
    // NaNs form one trailing class. stable_sort keeps index order inside that class and among
    // ties.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (std::isnan(keys[a])) return false;
        if (std::isnan(keys[b])) return true;
        // Strict > gives descending order; -0.0 > 0.0 is false both ways, so signed zeros tie.
        return keys[a] > keys[b];
    });
    return order;
}

} // namespace

TEST(IndicesByDescending, MatchesAStableSortOfTheIndices) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Edge cases: no keys, a single NaN, ties, signed zeros, infinities, and NaNs scattered among
    // numbers.
    const std::vector<std::vector<double>> tables = {
        {},
        {nan},
        {1, 2, 3},
        {3, 3, 1, 3},                // ties keep index order
        {0.0, -0.0, 0.0, -0.0},      // signed zeros are equal keys
        {nan, 2, nan, -inf, inf, 2}, // not-a-number last, in index order
        {-1e-300, 1e300, nan, 0, -inf},
    };
    for (const std::vector<double>& keys : tables)
        EXPECT_EQ(indices_by_descending(keys), stable_descending_reference(keys));

    // Many records drawing from few values, as azimuths of a list seen from one place repeat.
    std::mt19937 random(7);
    const double values[] = {nan, -inf, inf, 0.0, -0.0, 1.5, 2.25, 6.25, -3.0};
    for (int round = 0; round < 50; ++round) {
        // Between 1 and 3000 keys per round.
        std::vector<double> keys(1 + random() % 3000);
        for (double& key : keys)
            key = random() % 4 == 0 ? values[random() % std::size(values)]
                                    : std::ldexp(static_cast<double>(random() % 1000), -5);
        EXPECT_EQ(indices_by_descending(keys), stable_descending_reference(keys)) << round;
    }
}

TEST(Duplicates, Rules) {
    // Reads the list, marks duplicates, and returns one character per record in list order.
    auto flags = [](std::string_view text) {
        auto hills = read(text);
        mark_duplicates(hills);
        std::string out;
        for (const Hill& hill : hills)
            out += (hill.flags & DUPLICATE) ? 'D' : '.';
        return out;
    };
    // The records share a position, and 40 in height is within tolerance. With equal latitudes,
    // list order decides which one is flagged.
    EXPECT_EQ(flags("46,7,1000\n46,7,1040\n"), ".D");      // the second in list order
    // 60 in height is too far apart; together with the previous case, this places the height
    // tolerance between 40 and 60.
    EXPECT_EQ(flags("46,7,1000\n46,7,1060\n"), "..");      // heights too far apart
    // 0.0001° is about 1.7e-6 rad, inside the latitude window. The more northern record is kept
    // even though it comes later in the list.
    EXPECT_EQ(flags("46,7,1000\n46.0001,7,1000\n"), "D."); // the northern one stays
    // More than 1e-5 rad apart in latitude: never compared, whatever else matches.
    EXPECT_EQ(flags("46,7,1000\n46.001,7,1000\n"), "..");
    // Chains: each within tolerance of the previous one.
    EXPECT_EQ(flags("46.0003,7,1000\n46.0002,7,1030\n46.0001,7,1060\n"), ".DD");
    // NaN latitudes match nothing, not even each other. Only the two records at 46 pair up, and
    // the later one is flagged.
    EXPECT_EQ(flags("nan,7,1000\n46,7,1000\nnan,7,1000\n46,7,1010\n"), "...D");
}

TEST(Duplicates, TrackPointsFlagNothingButCanBeFlagged) {
    std::vector<Hill> hills(3);
    for (Hill& hill : hills) {
        hill.lat = 0.8;
        hill.lon = 0.1;
        hill.height = 1000;
    }
    // All three records share a position, and by list order only later records can be flagged.
    // Hill 1 is the only ordinary record, so it can flag only hill 2; hill 0, a track point, flags
    // neither of the others.
    hills[0].flags = TRACK_POINT;
    hills[2].flags = TRACK_POINT;
    mark_duplicates(hills);
    EXPECT_EQ(hills[0].flags, TRACK_POINT);
    EXPECT_EQ(hills[1].flags, 0u);
    // The TRACK_POINT bit stays and DUPLICATE is ORed in beside it.
    EXPECT_EQ(hills[2].flags, TRACK_POINT | DUPLICATE);
}

TEST(Gunzip, RoundTripAndErrors) {
    // Mostly 'x' with a letter at every seventh byte, so the data packs well but not trivially.
    std::string text(200000, 'x');
    for (std::size_t i = 0; i < text.size(); i += 7)
        text[i] = static_cast<char>('a' + i % 26);
    Bytes packed = tarnik::testing::gzip_repeated(text);
    auto unpacked = gunzip(packed);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error();
    EXPECT_EQ(std::string(unpacked.value().begin(), unpacked.value().end()), text);

    // Bytes after the first member are ignored.
    Bytes trailing = packed;
    // Bytes that are no gzip member at all follow the stream.
    trailing.insert(trailing.end(), {'j', 'u', 'n', 'k'});
    EXPECT_TRUE(gunzip(trailing).ok());
    // A second member: its size in the last bytes is not the first member's, which still
    // unpacks whole.
    Bytes two_members = packed;
    Bytes second = tarnik::testing::gzip_repeated("short");
    two_members.insert(two_members.end(), second.begin(), second.end());
    auto first_member = gunzip(two_members);
    ASSERT_TRUE(first_member.ok()) << first_member.error();
    // Only the first member comes back: 200000 bytes, none of "short".
    EXPECT_EQ(first_member.value().size(), text.size());

    const std::string plain = "a,b,,1,2,3\n";
    auto not_gzip =
        gunzip(ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()));
    ASSERT_FALSE(not_gzip.ok());
    // rfind with position 0 is a prefix test: the error must start with "gunzip: ".
    EXPECT_EQ(not_gzip.error().rfind("gunzip: ", 0), 0u) << not_gzip.error();

    Bytes corrupt = packed;
    // A gzip stream ends in a four-byte CRC-32 and then a four-byte length. The byte at size - 6
    // lies inside the CRC, so only the check fails and the length still matches.
    corrupt[corrupt.size() - 6] ^= 0xFF; // the CRC-32
    auto bad_crc = gunzip(corrupt);
    ASSERT_FALSE(bad_crc.ok());
    EXPECT_EQ(bad_crc.error(), "gunzip: incorrect data check");

    // Half a stream must fail, though no particular message is required.
    Bytes truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    EXPECT_FALSE(gunzip(truncated).ok());
    EXPECT_FALSE(gunzip(Bytes{}).ok());
}

// The bound is inclusive: a stream that unpacks to exactly max_size succeeds, and one byte fewer
// allowed fails. The message gives the bound in bytes, or in MiB when it is an exact multiple of 1
// MiB.
TEST(Gunzip, StopsAtTheBound) {
    const std::string_view line = "peak_1,GROSSER BERG,,47.12,11.65,2871\n"; // 38 bytes
    struct Case {
        std::size_t lines;
        std::size_t max_size;
        const char* error; // nullptr: unpacks
    };
    const Case cases[] = {
        {1, 38, nullptr},
        {1, 37, "gunzip: unpacks to more than 37 bytes"},
        {100000, 3800000, nullptr},
        {100000, 3799999, "gunzip: unpacks to more than 3799999 bytes"},
        {1000000, std::size_t{1} << 20, "gunzip: unpacks to more than 1 MiB"},
        {0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.lines << " lines, bound " << c.max_size);
        // The helper packs c.lines copies of the line, so the unpacked size should be c.lines ×
        // 38.
        auto unpacked = gunzip(tarnik::testing::gzip_repeated(line, c.lines), c.max_size);
        if (c.error) {
            ASSERT_FALSE(unpacked.ok());
            EXPECT_EQ(unpacked.error(), c.error);
        } else {
            ASSERT_TRUE(unpacked.ok()) << unpacked.error();
            EXPECT_EQ(unpacked.value().size(), c.lines * line.size());
        }
    }
}

TEST(Gunzip, TheDefaultBoundStopsACompressionBomb) {
    // One byte beyond the bound stops, long before the gigabytes a bomb would give; the cases
    // above show that a stream of exactly the bound unpacks.
    auto beyond = gunzip(tarnik::testing::gzip_repeated("\n", MAX_UNPACKED_SIZE + 1));
    ASSERT_FALSE(beyond.ok());
    EXPECT_EQ(beyond.error(), "gunzip: unpacks to more than 256 MiB");
}
