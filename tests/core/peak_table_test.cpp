/*
 * Tests the peak table: picking rows from a panorama's visible peaks and writing them as CSV and
 * GeoJSON. CSV output is parsed back by a strict RFC 4180 reader kept in this file. That checks
 * quoting, record endings and the repair of invalid UTF-8 apart from the writer, and each numeric
 * column is checked against its fixed decimal places. Row selection is checked through name order,
 * frame filtering, flags, marks and corner-relative positions; GeoJSON is checked against exact
 * text.
 */
#include "core/numbers.hpp"
#include "core/peak_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

// A plain RFC 4180 reader: CRLF after every record, quoted fields with doubled quotes. Anything
// else (a stray quote, a bare CR or LF outside quotes, text after a closing quote, no CRLF at the
// end) fails the test.
std::vector<std::vector<std::string>> read_csv(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false; // the current field was quoted and its closing quote read
    // Scans byte by byte; each branch advances i itself, since a quoted field or a CRLF consumes
    // more than one byte.
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        // A comma ends a field, and CRLF ends both the field and the record; a lone CR is not
        // taken here and fails below.
        if (c == ',' || (c == '\r' && text.compare(i, 2, "\r\n") == 0)) {
            record.push_back(field);
            field.clear();
            quoted = false;
            if (c == ',') {
                ++i;
                continue;
            }
            records.push_back(record);
            record.clear();
            // Skips both bytes of the CRLF.
            i += 2;
        } else if (c == '"' && field.empty() && !quoted) {
            for (++i;; ++i) {
                if (i >= text.size()) {
                    ADD_FAILURE() << "unterminated quote";
                    return {};
                }
                if (text[i] != '"') {
                    field += text[i];
                } else if (text.compare(i, 2, "\"\"") == 0) {
                    field += '"';
                    ++i;
                } else {
                    break;
                }
            }
            // Steps past the closing quote; with quoted set, only a comma or CRLF may follow.
            ++i;
            quoted = true;
        } else if (quoted || c == '"' || c == '\r' || c == '\n') {
            ADD_FAILURE() << "unexpected byte " << int(c) << " at " << i;
            return {};
        } else {
            field += c;
            ++i;
        }
    }
    // Anything left in field or record means the text did not end with CRLF; empty input passes
    // and yields no records.
    EXPECT_TRUE(field.empty() && record.empty() && !quoted) << "the last record has no CRLF";
    return records;
}

// A field that parse_decimal rejects fails the test and becomes NaN, so the EXPECT_NEAR that uses
// it fails as well.
double number(const std::string& text) {
    auto value = parse_decimal(text);
    EXPECT_TRUE(value) << "'" << text << "'";
    return value.value_or(NAN);
}

// The exact header text; the degree sign is the UTF-8 encoding of U+00B0.
const std::vector<std::string> HEADER = {
    "name", "height m", "distance km",      "azimuth \u00b0",    "elevation \u00b0",
    "x px", "y px",     "hidden by a peak", "hidden by terrain", "marked"};

// Every row shares one position, height, distance, azimuth, elevation and y. Angles are in radians
// and distance in metres, while the CSV shows degrees and kilometres.
PeakRow row(std::string name, double x, bool hidden, bool terrain_hidden, bool marked) {
    return PeakRow{.name = std::move(name),
                   .lat = 46.1 * RAD_PER_DEG,
                   .lon = 7.25 * RAD_PER_DEG,
                   .height = 4478.5,
                   .distance = 12345.678,
                   .azimuth = 265.51234 * RAD_PER_DEG,
                   .elevation = -0.25 * RAD_PER_DEG,
                   .x = x,
                   .y = 1999.96,
                   .hidden = hidden,
                   .terrain_hidden = terrain_hidden,
                   .marked = marked};
}

} // namespace

// Names that need quoting or are not ASCII come back whole through a plain RFC 4180 reader, and
// every number reads back to its column's precision.
TEST(PeakTableCsv, RoundTripsThroughAnRfc4180Reader) {
    // Each name needs care of some kind: commas, quotes, LF, CRLF, emptiness, non-ASCII text, a
    // lone quote or comma, edge spaces, and a 0xff byte that is not valid UTF-8.
    const std::vector<std::string> names = {
        "Matterhorn", "Pic, Nord",     "Le \"Grand\" Combin", "two\nlines", "cr\r\nlf",
        "",           "Piz Pal\u00fc", "\u5bcc\u58eb\u5c71",  "\"",         ",",
        " spaced ",   "\xff bad byte"};
    PeakTable table;
    for (std::size_t i = 0; i < names.size(); ++i)
        table.rows.push_back(row(names[i], 10.04 * i, i % 2 == 0, i % 3 == 0, i % 5 == 0));
    const std::string csv = peak_table_csv(table);

    auto records = read_csv(csv);
    // One header plus one record per row: newlines inside names must stay inside their quoted
    // fields.
    ASSERT_EQ(records.size(), names.size() + 1);
    EXPECT_EQ(records[0], HEADER);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto& record = records[i + 1];
        ASSERT_EQ(record.size(), HEADER.size()) << i;
        // The 0xff byte comes back as U+FFFD in UTF-8, with the rest of the name unchanged.
        const std::string want_name = i + 1 == names.size() ? "\xef\xbf\xbd bad byte" : names[i];
        EXPECT_EQ(record[0], want_name) << i;
        // Height keeps one decimal, distance is given in km, and azimuth has four decimals.
        EXPECT_EQ(record[1], "4478.5");
        EXPECT_NEAR(number(record[2]), 12.345678, 0.005);
        EXPECT_NEAR(number(record[3]), 265.51234, 0.00005);
        // Four fixed decimals, with the sign kept for a nonzero value; y of 1999.96 rounds to
        // 2000.0 at one decimal.
        EXPECT_EQ(record[4], "-0.2500");
        EXPECT_NEAR(number(record[5]), 10.04 * i, 0.05);
        EXPECT_EQ(record[6], "2000.0");
        EXPECT_EQ(record[7], i % 2 == 0 ? "yes" : "no");
        EXPECT_EQ(record[8], i % 3 == 0 ? "yes" : "no");
        EXPECT_EQ(record[9], i % 5 == 0 ? "yes" : "no");
    }
}

TEST(PeakTableCsv, HeaderOnlyWithoutRowsAndEmptyFieldsForNumbersThatAreNotFinite) {
    // A table with no rows yields the header record alone.
    EXPECT_EQ(read_csv(peak_table_csv(PeakTable{})), std::vector<std::vector<std::string>>{HEADER});

    PeakTable table;
    table.rows.push_back(row("Odd", NAN, false, false, false));
    table.rows[0].height = INFINITY;
    table.rows[0].elevation = -1e-9; // rounds to zero: no sign
    auto records = read_csv(peak_table_csv(table));
    ASSERT_EQ(records.size(), 2u);
    // A non-finite height and a NaN x are written as empty fields, not as text.
    EXPECT_EQ(records[1][1], "");
    EXPECT_EQ(records[1][4], "0.0000");
    EXPECT_EQ(records[1][5], "");
}

// The listed peaks are the canvas's dots, left to right; the table keeps those within the photo's
// frame, with positions from its corner.
TEST(PeakTableRows, VisiblePeaksLeftToRightWithFlagsMarksAndCornerPositions) {
    Panorama panorama;
    panorama.view_lat = 46 * RAD_PER_DEG;
    panorama.view_lon = 7.5 * RAD_PER_DEG;
    panorama.view_height = 1000;
    // The hills differ only in name, x, y and flags; y defaults to -100.
    auto hill = [](const char* name, double x, std::uint32_t flags, double y = -100) {
        Hill h;
        h.name = name;
        h.x = x;
        h.y = y;
        h.lat = 46.1 * RAD_PER_DEG;
        h.lon = 7.5 * RAD_PER_DEG;
        h.height = 2000;
        h.dist = 0.1 * RAD_PER_DEG;
        h.alph = 0.25;
        h.elev = 0.05;
        h.flags = flags;
        return h;
    };
    // The list covers each way to be left out: duplicate, track point, hidden by a peak, hidden by
    // terrain, out of view, above the frame and past the right edge, plus a peak exactly on the
    // bottom edge.
    panorama.hills = {hill("East", 300, VISIBLE),
                      hill("Dup", 0, VISIBLE | DUPLICATE),
                      hill("Track", 0, VISIBLE | TRACK_POINT),
                      hill("Shadow", -50, VISIBLE | HIDDEN),
                      hill("West", -400, VISIBLE),
                      hill("Behind ridge", 100, VISIBLE | TERRAIN_HIDDEN),
                      hill("Not in view", 0, 0),
                      hill("Above the frame", 100, VISIBLE, -401),
                      hill("Past the right edge", 601, VISIBLE),
                      hill("On the bottom edge", 50, VISIBLE, 400)};
    // Index 6 is missing from visible, so it cannot appear whatever its flags are.
    panorama.visible = {0, 1, 2, 3, 4, 5, 7, 8, 9};
    // Indices into hills: Shadow and West.
    const std::size_t marked[] = {3, 4};

    struct Case {
        bool show_hidden;
        std::vector<std::string> names;
    };
    for (const Case& c :
         {Case{false, {"West", "On the bottom edge", "East"}},
          Case{true, {"West", "Shadow", "On the bottom edge", "Behind ridge", "East"}}}) {
        // listed_peaks returns two more peaks than the table keeps, so peak_table removes two of
        // its entries in both modes.
        EXPECT_EQ(listed_peaks(panorama, c.show_hidden).size(), c.names.size() + 2);
        PeakTable table = peak_table(panorama, 1200, 800, c.show_hidden, marked);
        // The table copies the viewpoint height.
        EXPECT_EQ(table.view_height, 1000);
        std::vector<std::string> names;
        for (const PeakRow& r : table.rows)
            names.push_back(r.name);
        EXPECT_EQ(names, c.names) << c.show_hidden;
    }
    PeakTable table = peak_table(panorama, 1200, 800, true, marked);
    const PeakRow& west = table.rows[0];
    // West, at x -400 and y -100, lands at 200 and 300: half of 1200 and half of 800 are added,
    // measuring from the frame's top-left corner.
    EXPECT_DOUBLE_EQ(west.x, 200);
    EXPECT_DOUBLE_EQ(west.y, 300);
    EXPECT_TRUE(west.marked);
    EXPECT_FALSE(west.hidden || west.terrain_hidden);
    // distance is the line-of-sight distance in metres, not the stored angle.
    EXPECT_NEAR(west.distance, line_of_sight_distance(panorama, panorama.hills[4]), 1e-9);
    EXPECT_TRUE(table.rows[1].hidden && table.rows[1].marked && !table.rows[1].terrain_hidden);
    // y of 400 maps to 800, so a peak on the bottom edge is kept.
    EXPECT_DOUBLE_EQ(table.rows[2].y, 800);
    EXPECT_TRUE(table.rows[3].terrain_hidden && !table.rows[3].hidden && !table.rows[3].marked);
}

TEST(PeakTableGeoJson, ViewpointThenAPointPerPeakWithTheTablesProperties) {
    // Latitude, longitude, viewpoint height and rows, in that order; the negative longitude checks
    // that the sign is kept.
    PeakTable table{46.5 * RAD_PER_DEG, -7.25 * RAD_PER_DEG, 1500, {}};
    // A quote, a line feed and an invalid byte in the name check JSON escaping and UTF-8 repair
    // together; the second row gets a NaN x and a NaN latitude.
    table.rows.push_back(row("Le \"Grand\"\nCombin \xff", 12.5, true, false, true));
    table.rows.push_back(row("Nowhere", NAN, false, true, false));
    table.rows[1].lat = NAN;
    const std::string json = peak_table_geojson(table);
    // Coordinates are written longitude first, then latitude and height, with longitude and
    // latitude to six decimals.
    const std::string viewpoint =
        "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": "
        "[-7.250000, 46.500000, 1500]}, \"properties\": {\"kind\": \"viewpoint\", \"height_m\": "
        "1500}}";
    const std::string peak =
        "{\"type\": \"Feature\", \"geometry\": {\"type\": \"Point\", \"coordinates\": [7.250000, "
        "46.100000, 4478.5]}, \"properties\": {\"kind\": \"peak\", \"name\": \"Le "
        "\\\"Grand\\\"\\nCombin \xef\xbf\xbd\", \"height_m\": 4478.5, \"distance_km\": 12.35, "
        "\"azimuth_deg\": 265.5123, \"elevation_deg\": -0.2500, \"x_px\": 12.5, \"y_px\": 2000.0, "
        "\"hidden_by_peak\": true, \"hidden_by_terrain\": false, \"marked\": true}}";
    // A NaN latitude gives a null geometry and a NaN x gives a null x_px; the other properties are
    // still written.
    const std::string unlocated =
        "{\"type\": \"Feature\", \"geometry\": null, \"properties\": {\"kind\": \"peak\", "
        "\"name\": \"Nowhere\", \"height_m\": 4478.5, \"distance_km\": 12.35, \"azimuth_deg\": "
        "265.5123, \"elevation_deg\": -0.2500, \"x_px\": null, \"y_px\": 2000.0, "
        "\"hidden_by_peak\": false, \"hidden_by_terrain\": true, \"marked\": false}}";
    // Features are joined by a comma and a newline, and the collection ends with a newline.
    EXPECT_EQ(json, "{\"type\": \"FeatureCollection\", \"features\": [\n" + viewpoint + ",\n" +
                        peak + ",\n" + unlocated + "\n]}\n");
}
