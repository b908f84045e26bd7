#include "interface/logic/peak_query.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

namespace {

constexpr double RIGHT_ANGLE = PI / 2;

// Width in degrees of the areas of the band whose south edge is `south`: two degrees times the
// largest divisor of 180 that keeps the area no wider on the ground than it is high at the
// band's middle.
int band_width(int south) {
    static constexpr int DIVISORS[] = {1,  2,  3,  4,  5,  6,  9,  10, 12,
                                       15, 18, 20, 30, 36, 45, 60, 90, 180};
    const double middle = (south + PEAK_AREA_DEGREES / 2.0) * RAD_PER_DEG;
    const double stretch = 1 / std::cos(middle);
    int best = 1;
    for (int divisor : DIVISORS)
        if (divisor <= stretch) best = divisor;
    return PEAK_AREA_DEGREES * best;
}

// "44–48° N", "2° S–2° N": a run of whole degrees from `from` to `to`, ends in [−180, 180].
std::string degrees_range(int from, int to, char positive, char negative) {
    auto end = [&](int value) {
        return std::to_string(std::abs(value)) + "° " + (value < 0 ? negative : positive);
    };
    if (from >= 0 || to <= 0) {
        const bool south_or_west = to <= 0 && from < 0;
        const int a = std::abs(south_or_west ? to : from), b = std::abs(south_or_west ? from : to);
        return std::to_string(a) + "–" + std::to_string(b) + "° " +
               (south_or_west ? negative : positive);
    }
    return end(from) + "–" + end(to);
}

// `value` (not negative) with leading zeros to `width` digits.
void append_padded(std::string& out, int value, std::size_t width) {
    const std::string digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

} // namespace

std::string peak_area_name(PeakArea area) {
    std::string name(area.south < 0 ? "S" : "N");
    append_padded(name, std::abs(area.south), 2);
    name += area.west < 0 ? 'W' : 'E';
    append_padded(name, std::abs(area.west), 3);
    name += '+';
    name += std::to_string(area.height);
    name += 'x';
    name += std::to_string(area.width);
    return name;
}

std::string peak_areas_region(const std::vector<PeakArea>& areas) {
    if (areas.empty()) return "";
    int south = 90, north = -90;
    // Longitudes counted from the first area's, so that a run across ±180° stays one run.
    const int reference = areas.front().west;
    int west = reference, east = reference;
    for (const PeakArea& area : areas) {
        south = std::min(south, area.south);
        north = std::max(north, area.south + area.height);
        const int shifted = reference + ((area.west - reference + 540) % 360) - 180;
        west = std::min(west, shifted);
        east = std::max(east, shifted + area.width);
    }
    const std::string latitudes = degrees_range(south, north, 'N', 'S');
    if (east - west >= 360) return latitudes + ", all longitudes";
    auto wrap = [](int lon) { return lon > 180 ? lon - 360 : lon < -180 ? lon + 360 : lon; };
    west = wrap(west);
    east = wrap(east);
    const std::string longitudes =
        east >= west ? degrees_range(west, east, 'E', 'W')
                     : std::to_string(std::abs(west)) + "° " + (west < 0 ? 'W' : 'E') + "–" +
                           std::to_string(std::abs(east)) + "° " + (east < 0 ? 'W' : 'E');
    return latitudes + ", " + longitudes;
}

// Distance in metres from a point at latitude `lat` to the piece from `south` to `north` of the
// meridian `d_lon` (0 … 2π) east of it, all radians. Along the whole meridian circle the distance
// has one minimum, at the foot of the perpendicular from the point (on this side of the poles
// when the meridian is less than π/2 away), and grows from it both ways: on the piece, the
// nearest point is that foot or one of the ends.
double distance_to_meridian(double lat, double d_lon, double south, double north) {
    d_lon = std::min(d_lon, TWO_PI - d_lon);
    double nearest =
        std::min(ground_distance(lat, 0, south, d_lon), ground_distance(lat, 0, north, d_lon));
    if (d_lon < RIGHT_ANGLE) {
        const double foot = std::atan(std::tan(lat) / std::cos(d_lon));
        if (foot > south && foot < north)
            nearest = std::min(nearest, ground_distance(lat, 0, foot, d_lon));
    }
    return nearest;
}

double distance_to_area(double lat, double lon, PeakArea area) {
    const double south = area.south * RAD_PER_DEG;
    const double north = (area.south + area.height) * RAD_PER_DEG;
    const double width = area.width * RAD_PER_DEG;
    double east_of_west = std::fmod(lon - area.west * RAD_PER_DEG, TWO_PI);
    if (east_of_west < 0) east_of_west += TWO_PI;
    if (east_of_west <= width) return MEAN_EARTH_RADIUS * std::max({0.0, south - lat, lat - north});
    // Beside the area: the nearest point lies on one of its side meridians (along a parallel the
    // nearest point is the one of nearest longitude, a corner here).
    return std::min(distance_to_meridian(lat, east_of_west - width, south, north),
                    distance_to_meridian(lat, east_of_west, south, north));
}

std::vector<PeakArea> peak_areas_for_view(double lat, double lon, double range) {
    const double reach = range / MEAN_EARTH_RADIUS; // radians
    const double lat_deg = lat / RAD_PER_DEG, lon_deg = lon / RAD_PER_DEG;
    const double reach_deg = reach / RAD_PER_DEG;
    // The widest longitude difference within reach: every longitude when a pole is in reach.
    const double lon_reach_deg =
        std::abs(lat) + reach >= RIGHT_ANGLE
            ? 180
            : std::asin(std::min(1.0, std::sin(reach) / std::cos(lat))) / RAD_PER_DEG;

    const int first_band =
        std::max(-90, static_cast<int>(std::floor((lat_deg - reach_deg) / PEAK_AREA_DEGREES)) *
                          PEAK_AREA_DEGREES);
    const int last_band =
        std::min(90 - PEAK_AREA_DEGREES,
                 static_cast<int>(std::floor((lat_deg + reach_deg) / PEAK_AREA_DEGREES)) *
                     PEAK_AREA_DEGREES);
    std::vector<std::pair<double, PeakArea>> found;
    for (int south = first_band; south <= last_band; south += PEAK_AREA_DEGREES) {
        const int width = band_width(south);
        const int columns = 360 / width;
        const int first = static_cast<int>(std::floor((lon_deg - lon_reach_deg + 180) / width));
        const int last = static_cast<int>(std::floor((lon_deg + lon_reach_deg + 180) / width));
        for (int column = first; column <= std::min(last, first + columns - 1); ++column) {
            const int wrapped = ((column % columns) + columns) % columns;
            const PeakArea area{south, wrapped * width - 180, PEAK_AREA_DEGREES, width};
            const double distance = distance_to_area(lat, lon, area);
            if (distance <= range) found.emplace_back(distance, area);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PeakArea> areas;
    for (const auto& [distance, area] : found)
        areas.push_back(area);
    return areas;
}

std::string overpass_query(PeakArea area) {
    // [bbox:] applies to every statement: south, west, north, east in degrees.
    return "[out:json][timeout:" + std::to_string(QUERY_TIMEOUT_SECONDS) +
           "][maxsize:" + std::to_string(QUERY_MAX_BYTES) + "][bbox:" + std::to_string(area.south) +
           "," + std::to_string(area.west) + "," + std::to_string(area.south + area.height) + "," +
           std::to_string(area.west + area.width) +
           "];\n"
           "(\n"
           "  node[\"natural\"=\"peak\"][\"name\"];\n"
           "  node[\"natural\"=\"volcano\"][\"name\"];\n"
           ");\n"
           "out qt;\n";
}

std::string overpass_url(std::string_view source, PeakArea area) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string url(source);
    url += source.find('?') == std::string_view::npos ? "?data=" : "&data=";
    for (unsigned char c : overpass_query(area)) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += HEX[c >> 4];
            url += HEX[c & 15];
        }
    }
    return url;
}

} // namespace tarnik
