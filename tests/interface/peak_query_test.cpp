#include "interface/logic/peak_query.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace tarnik {
namespace {

// Every area of the grid, band by band, as the grid's rule lays them out.
std::vector<PeakArea> whole_grid() {
    std::vector<PeakArea> all;
    for (int south = -90; south < 90; south += PEAK_AREA_DEGREES) {
        // The band's width is found from an area that holds the band's middle.
        const double middle = (south + 1) * RAD_PER_DEG;
        const int width = peak_areas_for_view(middle, 0, 1).front().width;
        for (int west = -180; west < 180; west += width)
            all.push_back({south, west, PEAK_AREA_DEGREES, width});
    }
    return all;
}

// The distance to an area by sampling it finely: its boundary, and whether it holds the point.
double distance_by_sampling(double lat, double lon, PeakArea area) {
    const double lat_deg = lat / RAD_PER_DEG;
    double lon_east = std::fmod(lon / RAD_PER_DEG - area.west + 720, 360);
    if (lat_deg >= area.south && lat_deg <= area.south + area.height && lon_east <= area.width)
        return 0;
    double best = INFINITY;
    const int steps = 2000;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double edge_lat = area.south + t * area.height;
        const double edge_lon = area.west + t * area.width;
        for (auto [p_lat, p_lon] : {std::pair{edge_lat, double(area.west)},
                                    std::pair{edge_lat, double(area.west + area.width)},
                                    std::pair{double(area.south), edge_lon},
                                    std::pair{double(area.south + area.height), edge_lon}}) {
            best =
                std::min(best, ground_distance(lat, lon, p_lat * RAD_PER_DEG, p_lon * RAD_PER_DEG));
        }
    }
    return best;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

TEST(PeakAreas, DistanceMatchesFineSampling) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> lat(-89, 89), lon(-180, 180);
    const std::vector<PeakArea> grid = whole_grid();
    std::uniform_int_distribution<std::size_t> pick(0, grid.size() - 1);
    for (int i = 0; i < 400; ++i) {
        const PeakArea area = grid[pick(random)];
        // Points near the area, and some anywhere.
        double p_lat = i % 4 == 0 ? lat(random) : area.south + 1 + (lat(random) / 89) * 4;
        double p_lon = i % 4 == 0 ? lon(random) : area.west + area.width / 2.0 + lon(random) / 30;
        p_lat = std::clamp(p_lat, -89.9, 89.9);
        const double exact = distance_to_area(p_lat * RAD_PER_DEG, p_lon * RAD_PER_DEG, area);
        const double sampled = distance_by_sampling(p_lat * RAD_PER_DEG, p_lon * RAD_PER_DEG, area);
        // Sampling finds a point at most half a step from the nearest one, and never a nearer one.
        EXPECT_LE(exact, sampled + 1e-6) << peak_area_name(area) << " " << p_lat << "," << p_lon;
        EXPECT_GE(exact, sampled - 200) << peak_area_name(area) << " " << p_lat << "," << p_lon;
    }
}

TEST(PeakAreas, AreTheGridsAreasWithinRangeNearestFirst) {
    const std::vector<PeakArea> grid = whole_grid();
    const std::pair<double, double> viewpoints[] = {
        {45.9833, 7.7846},    // Gornergrat
        {46.8529, -121.7604}, // in the Cascades
        {-0.5, 179.5},        // on the equator beside the antimeridian
        {69.6, 18.9},         // far north
        {89.5, 30},           // beside the pole: every longitude is in reach
        {-54.8, -68.3},
    };
    for (auto [lat_deg, lon_deg] : viewpoints) {
        const double lat = lat_deg * RAD_PER_DEG, lon = lon_deg * RAD_PER_DEG;
        const std::vector<PeakArea> areas = peak_areas_for_view(lat, lon);
        std::vector<PeakArea> expected;
        for (const PeakArea& area : grid)
            if (distance_to_area(lat, lon, area) <= PEAK_RANGE) expected.push_back(area);
        auto by_corner = [](const PeakArea& a, const PeakArea& b) {
            return std::pair(a.south, a.west) < std::pair(b.south, b.west);
        };
        std::vector<PeakArea> sorted = areas;
        std::sort(sorted.begin(), sorted.end(), by_corner);
        std::sort(expected.begin(), expected.end(), by_corner);
        EXPECT_EQ(sorted, expected) << lat_deg << "," << lon_deg;
        ASSERT_FALSE(areas.empty());
        EXPECT_EQ(distance_to_area(lat, lon, areas.front()), 0);
        for (std::size_t i = 1; i < areas.size(); ++i)
            EXPECT_LE(distance_to_area(lat, lon, areas[i - 1]),
                      distance_to_area(lat, lon, areas[i]));
    }
    // A few areas for an Alpine view, each about as wide on the ground as it is high.
    const std::vector<PeakArea> alps =
        peak_areas_for_view(45.9833 * RAD_PER_DEG, 7.7846 * RAD_PER_DEG);
    EXPECT_EQ(alps.size(), 8u);
    EXPECT_EQ(peak_area_name(alps.front()), "N44E006+2x2");
    EXPECT_EQ(peak_area_name(peak_areas_for_view(69.6 * RAD_PER_DEG, 18.9 * RAD_PER_DEG).front()),
              "N68E016+2x4");
}

TEST(PeakAreas, NameAndRegion) {
    EXPECT_EQ(peak_area_name({46, 6, 2, 2}), "N46E006+2x2");
    EXPECT_EQ(peak_area_name({-2, -72, 2, 2}), "S02W072+2x2");
    struct Case {
        std::vector<PeakArea> areas;
        const char* region;
    };
    const Case cases[] = {
        {{{44, 6, 2, 2}, {46, 8, 2, 2}}, "44–48° N, 6–10° E"},
        {{{-34, -72, 2, 2}, {-36, -70, 2, 2}}, "32–36° S, 68–72° W"},
        {{{-2, -2, 2, 2}, {0, 0, 2, 2}}, "2° S–2° N, 2° W–2° E"},
        {{{-2, 178, 2, 2}, {-2, -180, 2, 2}}, "0–2° S, 178° E–178° W"},
        {{{88, -180, 2, 360}}, "88–90° N, all longitudes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(peak_areas_region(c.areas), c.region);
}

TEST(OverpassQuery, AsksForNamedPeaksAndVolcanoesOfTheAreaWithinTheLimits) {
    const std::string query = overpass_query({46, 6, 2, 2});
    EXPECT_EQ(query, "[out:json][timeout:60][maxsize:67108864][bbox:46,6,48,8];\n"
                     "(\n"
                     "  node[\"natural\"=\"peak\"][\"name\"];\n"
                     "  node[\"natural\"=\"volcano\"][\"name\"];\n"
                     ");\n"
                     "out qt;\n");
    EXPECT_EQ(overpass_query({-36, -72, 2, 2}).substr(0, 64),
              "[out:json][timeout:60][maxsize:67108864][bbox:-36,-72,-34,-70];\n");
    const std::string url =
        overpass_url("https://overpass.example.org/api/interpreter", {46, 6, 2, 2});
    const std::string start = "https://overpass.example.org/api/interpreter?data=";
    ASSERT_EQ(url.rfind(start, 0), 0u);
    EXPECT_EQ(url.find_first_of(" \n\"[]=;&+", start.size()), std::string::npos);
    EXPECT_EQ(percent_decoded(url.substr(start.size())), query);
    EXPECT_EQ(overpass_url("http://127.0.0.1:9/api?key=1", {46, 6, 2, 2})
                  .rfind("http://127.0.0.1:9/api?key=1&data=", 0),
              0u);
}

} // namespace
} // namespace tarnik
