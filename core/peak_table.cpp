/*
 * Builds the table of peaks a photo shows and writes it as CSV or GeoJSON. listed_peaks filters
 * panorama.visible and orders it left to right; peak_table keeps the peaks whose position falls
 * inside the frame, moves the origin from the image centre to the top-left corner, and copies each
 * peak's measurements into a PeakRow. The two writers read only the PeakTable, never the panorama.
 * Both format numbers through decimals, which returns empty text for a value that is not finite:
 * CSV leaves that field empty and JSON writes null.
 */
#include "core/peak_table.hpp"

#include "core/json_text.hpp"
#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

// Fixed decimals without a sign on a value that rounds to zero; empty when not finite.
std::string decimals(double value, int digits) {
    if (!std::isfinite(value)) return {};
    std::string text = fixed(value, digits);
    // Drops a minus sign when only zeros remain, so "-0.00" becomes "0.00"; a value such as
    // "-0.05" keeps its sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

std::string csv_field(std::string_view text) {
    // Quotes only when needed, doubling any inner quote: a"b is written as "a""b".
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string json_decimals(double value, int digits) {
    std::string text = decimals(value, digits);
    return text.empty() ? "null" : text;
}

const char* json_bool(bool value) {
    return value ? "true" : "false";
}

std::string point(double lat, double lon, double height) {
    // GeoJSON puts longitude before latitude, in degrees. A missing height gives a two-element
    // position, and a non-finite latitude or longitude gives a null geometry.
    if (!std::isfinite(lat) || !std::isfinite(lon)) return "null";
    std::string out = "{\"type\": \"Point\", \"coordinates\": [" + decimals(lon / RAD_PER_DEG, 6) +
                      ", " + decimals(lat / RAD_PER_DEG, 6);
    if (std::isfinite(height)) out += ", " + json_number(height);
    return out + "]}";
}

} // namespace

std::vector<std::size_t> listed_peaks(const Panorama& panorama, bool show_hidden) {
    std::vector<std::size_t> listed;
    for (std::size_t index : panorama.visible) {
        const Hill& hill = panorama.hills[index];
        // Duplicates and track points are left out even when show_hidden is set.
        if (hill.flags & (DUPLICATE | TRACK_POINT)) continue;
        if ((hill.flags & ANY_HIDDEN) && !show_hidden) continue;
        listed.push_back(index);
    }
    // The sort is stable, so hills with equal x keep the order of panorama.visible.
    std::stable_sort(listed.begin(), listed.end(), [&](std::size_t a, std::size_t b) {
        return panorama.hills[a].x < panorama.hills[b].x;
    });
    return listed;
}

PeakTable peak_table(const Panorama& panorama, std::uint32_t width, std::uint32_t height,
                     bool show_hidden, std::span<const std::size_t> marked) {
    PeakTable table{panorama.view_lat, panorama.view_lon, panorama.view_height, {}};
    for (std::size_t index : listed_peaks(panorama, show_hidden)) {
        const Hill& hill = panorama.hills[index];
        // A peak in the field of view may still lie above or below the photo's frame: the
        // canvas gives it a dot in the margin, but the photo does not show it.
        const double x = hill.x + width * 0.5, y = hill.y + height * 0.5;
        // The test is written in negated form so that a NaN position also fails. Example: width
        // 4000 and hill.x = -2100 give x = -100, so the peak is skipped.
        if (!(x >= 0 && x <= width && y >= 0 && y <= height)) continue;
        table.rows.push_back(PeakRow{
            .name = hill.name,
            .lat = hill.lat,
            .lon = hill.lon,
            .height = hill.height,
            .distance = line_of_sight_distance(panorama, hill),
            .azimuth = hill.alph,
            .elevation = hill.elev,
            .x = x,
            .y = y,
            .hidden = (hill.flags & HIDDEN) != 0,
            .terrain_hidden = (hill.flags & TERRAIN_HIDDEN) != 0,
            .marked = std::find(marked.begin(), marked.end(), index) != marked.end(),
        });
    }
    return table;
}

std::string peak_table_csv(const PeakTable& table) {
    std::string out = "name,height m,distance km,azimuth \u00b0,elevation \u00b0,x px,y px,"
                      "hidden by a peak,hidden by terrain,marked\r\n";
    auto flag = [](bool value) { return value ? "yes" : "no"; };
    for (const PeakRow& row : table.rows) {
        out += csv_field(utf8_lossy(row.name));
        // Heights are written with shortest digits rather than rounded.
        out += ',' + (std::isfinite(row.height) ? shortest(row.height) : std::string());
        // Dividing metres by 1000 and keeping two decimals rounds the distance to 10 m.
        out += ',' + decimals(row.distance / 1000, 2);
        out += ',' + decimals(row.azimuth / RAD_PER_DEG, 4);
        out += ',' + decimals(row.elevation / RAD_PER_DEG, 4);
        out += ',' + decimals(row.x, 1);
        out += ',' + decimals(row.y, 1);
        out += std::string(",") + flag(row.hidden) + ',' + flag(row.terrain_hidden) + ',' +
               flag(row.marked) + "\r\n";
    }
    return out;
}

std::string peak_table_geojson(const PeakTable& table) {
    std::string out = "{\"type\": \"FeatureCollection\", \"features\": [\n";
    // The viewpoint is always the first feature, so each peak feature can start with ",\n" without
    // special handling for the first.
    out += "{\"type\": \"Feature\", \"geometry\": " +
           point(table.view_lat, table.view_lon, table.view_height) +
           ", \"properties\": {\"kind\": \"viewpoint\", \"height_m\": " +
           json_number(table.view_height) + "}}";
    for (const PeakRow& row : table.rows) {
        out += ",\n{\"type\": \"Feature\", \"geometry\": " + point(row.lat, row.lon, row.height) +
               ", \"properties\": {\"kind\": \"peak\", \"name\": " +
               json_string(utf8_lossy(row.name)) + ", \"height_m\": " + json_number(row.height) +
               ", \"distance_km\": " + json_decimals(row.distance / 1000, 2) +
               ", \"azimuth_deg\": " + json_decimals(row.azimuth / RAD_PER_DEG, 4) +
               ", \"elevation_deg\": " + json_decimals(row.elevation / RAD_PER_DEG, 4) +
               ", \"x_px\": " + json_decimals(row.x, 1) + ", \"y_px\": " + json_decimals(row.y, 1) +
               ", \"hidden_by_peak\": " + json_bool(row.hidden) +
               ", \"hidden_by_terrain\": " + json_bool(row.terrain_hidden) +
               ", \"marked\": " + json_bool(row.marked) + "}}";
    }
    return out + "\n]}\n";
}

} // namespace tarnik
