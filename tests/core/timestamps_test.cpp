/*
 * Tests the timestamp helpers against fixed instants. seconds_from_civil turns calendar fields
 * into Unix seconds. The parsers turn GPX, EXIF and offset text into seconds, or into nothing when
 * the text is refused. The formatters are checked by parsing their output back. expect_time
 * compares optional results, counting presence or absence as part of the answer.
 */
#include "core/timestamps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace tarnik {
namespace {

// 2024-07-14 08:10:05 UTC.
constexpr double JULY_14 = 1720944605;

void expect_time(std::optional<double> got, std::optional<double> want, const std::string& what) {
    // ASSERT returns from the helper on a mismatch, so *got is read only when both sides hold a
    // value.
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (want) {
        EXPECT_NEAR(*got, *want, 1e-6) << what;
    }
}

TEST(Timestamps, CivilDatesAgainstKnownInstants) {
    EXPECT_EQ(seconds_from_civil(1970, 1, 1, 0, 0, 0), 0);
    EXPECT_EQ(seconds_from_civil(2024, 7, 14, 8, 10, 5), JULY_14);
    EXPECT_EQ(seconds_from_civil(2000, 3, 1, 0, 0, 0), 951868800);  // after a leap day of a
    EXPECT_EQ(seconds_from_civil(1969, 12, 31, 23, 59, 59), -1);    // century divisible by 400
    EXPECT_EQ(seconds_from_civil(2100, 3, 1, 0, 0, 0), 4107542400); // 2100 has no leap day
}

TEST(Timestamps, ReadsGpxTimes) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // Accepted texts include blanks around the time, fractional seconds, colon and compact
    // offsets, lowercase t and z, and a space separator. For example, 03:40:05 at -0430 is
    // 08:10:05 UTC. Rejected texts include impossible dates, hour 24, missing seconds, a bare
    // date, a one-digit offset and trailing words.
    const std::vector<Case> cases = {
        {"2024-07-14T08:10:05Z", JULY_14},
        {" 2024-07-14T08:10:05Z\n", JULY_14},
        {"2024-07-14T08:10:05.250Z", JULY_14 + 0.25},
        {"2024-07-14T10:10:05+02:00", JULY_14},
        {"2024-07-14T03:40:05-0430", JULY_14},
        {"2024-07-14t08:10:05z", JULY_14},
        {"2024-07-14 08:10:05", JULY_14}, // no zone: UTC
        {"2024-02-29T00:00:00Z", seconds_from_civil(2024, 2, 29, 0, 0, 0)},
        {"2023-02-29T00:00:00Z", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-07-14T24:00:00Z", std::nullopt},
        {"2024-07-14T08:10Z", std::nullopt},
        {"2024-07-14", std::nullopt},
        {"2024-07-14T08:10:05+2", std::nullopt},
        {"2024-07-14T08:10:05Z trailing", std::nullopt},
        {"", std::nullopt},
        {"yesterday", std::nullopt},
    };
    for (const Case& c : cases)
        expect_time(parse_gpx_time(c.text), c.want, c.text);
}

TEST(Timestamps, ReadsExifCaptureTimes) {
    // The second argument is the sub-second field, read as digits after a decimal point: "045"
    // adds 0.045, " 5 " with blanks trimmed adds 0.5, and unreadable text adds nothing rather than
    // failing.
    expect_time(parse_exif_date_time("2024:07:14 08:10:05", ""), JULY_14, "plain");
    expect_time(parse_exif_date_time("2024:07:14 08:10:05", "045"), JULY_14 + 0.045, "sub");
    expect_time(parse_exif_date_time("2024:07:14 08:10:05", " 5 "), JULY_14 + 0.5, "blanks");
    expect_time(parse_exif_date_time("2024:07:14 08:10:05", "x"), JULY_14, "bad sub ignored");
    // A blank or all-zero date means no capture time at all.
    expect_time(parse_exif_date_time("    :  :     :  :  ", ""), std::nullopt, "blank date");
    expect_time(parse_exif_date_time("0000:00:00 00:00:00", ""), std::nullopt, "zero date");
    expect_time(parse_exif_date_time("2024-07-14 08:10:05", ""), std::nullopt, "dashes");
}

TEST(Timestamps, ReadsAndWritesUtcOffsets) {
    struct Case {
        const char* text;
        std::optional<double> want;
    };
    // A bare number counts as hours, decimals included: "5.5" is 19800 s, and "+2:03:30" is
    // 7200+180+30=7410 s. "100" hours and minute 60 are out of range, and a one-digit minute field
    // is refused.
    const std::vector<Case> cases = {
        {"+02:00", 7200},
        {"-05:30", -19800},
        {"2", 7200},
        {"+2:03:30", 7410},
        {"5.5", 19800},
        {"-0:30", -1800},
        {"Z", 0},
        {" +01:00 ", 3600},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"2:7", std::nullopt},
        {"+02:60", std::nullopt},
        {"100", std::nullopt},
        {"two", std::nullopt},
        {"+02:00 h", std::nullopt},
    };
    for (const Case& c : cases)
        expect_time(parse_utc_offset(c.text), c.want, c.text);

    // The round trip includes -45 s, which needs a seconds field in the formatted text, as 7410
    // does.
    for (double offset : {7200.0, -19800.0, 0.0, 7410.0, -45.0}) {
        const std::string text = format_utc_offset(offset);
        expect_time(parse_utc_offset(text), offset, text);
    }
    EXPECT_EQ(format_utc_offset(7200), "+02:00");
    EXPECT_EQ(format_utc_offset(-19800), "-05:30");
    EXPECT_EQ(format_utc_offset(7410), "+02:03:30");
}

TEST(Timestamps, FormatsWhatItReads) {
    // Fractions are dropped rather than rounded, and -1 yields the last second before the epoch,
    // so negative times round down.
    EXPECT_EQ(format_date_time(JULY_14 + 0.9), "2024-07-14 08:10:05");
    EXPECT_EQ(format_date_time(-1), "1969-12-31 23:59:59");
    // Covers the epoch, one day before the post-leap-day instant and one second before the 2100
    // instant checked above, and thirty 365-day years before the epoch.
    for (double t : {0.0, JULY_14, 951782400.0, 4107542399.0, -86400.0 * 365 * 30}) {
        const std::string text = format_date_time(t);
        expect_time(parse_gpx_time(text), t, text);
    }
}

} // namespace
} // namespace tarnik
