#include "interface/logic/marker_actions.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tarnik {
namespace {

Hill dot(double x, double y, std::uint32_t flags = VISIBLE) {
    Hill hill;
    hill.x = x;
    hill.y = y;
    hill.flags = flags;
    return hill;
}

TEST(NearestHill, NearestWithinTheRadiusInTheVisibleListsOrder) {
    Panorama panorama;
    panorama.hills = {
        dot(10, 0),                             // 0
        dot(-10, 0),                            // 1: as near as 0, met first
        dot(0, 3, VISIBLE | HIDDEN),            // 2
        dot(0, 2, VISIBLE | DUPLICATE),         // 3
        dot(0, 1, TRACK_POINT),                 // 4
        dot(0, 0.5, 0),                         // 5: not in the visible list
        dot(100, 100),                          // 6
        dot(-50, 50, VISIBLE | TERRAIN_HIDDEN), // 7
    };
    panorama.visible = {1, 0, 2, 3, 4, 6, 7};
    struct Case {
        double x, y, radius;
        bool include_hidden;
        std::optional<std::size_t> hill;
    };
    const Case cases[] = {
        {0, 0, 20, false, 1},  // tie: the first in the visible list
        {0, 0, 20, true, 2},   // hidden only when asked for
        {0, 0, 10, false, {}}, // exactly at the radius is too far
        {0, 0, 10.001, false, 1}, {105, 100, 6, false, 6},
        {0, 0.5, 2, false, {}}, // duplicates, track points and unlisted hills never
        {-50, 52, 5, false, {}},  {-50, 52, 5, true, 7}, // hidden by terrain: alike
        {0, 0, NAN, true, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearest_hill(panorama, c.x, c.y, c.radius, c.include_hidden), c.hill)
            << c.x << "," << c.y << " r=" << c.radius;
    }
}

TEST(HoverText, NameHeightAndStraightLineDistance) {
    Panorama panorama; // viewpoint on the equator at sea level
    Hill above;
    above.name = "GROSSER BERG";
    above.height = 1000.4;
    EXPECT_EQ(hover_text(panorama, above), "GROSSER BERG · 1000 m · distance 1.00 km");

    Hill away;
    away.name = "Ebene";
    away.dist = 0.001; // a chord of 2 · 6378137 m · sin(0.0005)
    EXPECT_EQ(hover_text(panorama, away), "Ebene · 0 m · distance 6.38 km");
}

} // namespace
} // namespace tarnik
