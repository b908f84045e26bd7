#include "tests/support/skyline_scene.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/rectilinear.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik::testing {

namespace {

struct Colour {
    double r, g, b;
};

Colour mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// A repeatable grain in −1 … 1.
double grain(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFF) / 32767.5 - 1;
}

// A smooth wobble in −1 … 1 along x.
double wobble(double x, double period) {
    return 0.6 * std::sin(x / period * 6.283) + 0.4 * std::sin(x / period * 15.7 + 1.3);
}

// Where the rays of one azimuth meet the terrain: the distance of the first terrain that rises
// to each elevation angle, found by walking the ray outwards and keeping the highest angle met.
struct Ray {
    std::vector<double> angles;     // radians, rising
    std::vector<double> distances;  // metres, where each was first reached
    std::vector<double> heights;    // metres above sea level there
    std::vector<double> lats, lons; // radians there
};

Ray walk_ray(TileCache& tiles, const TerrainEye& eye, double azimuth) {
    Ray ray;
    double highest = -PI / 2;
    for (double d = 50; d < 120000; d += std::max(30.0, d / 150)) {
        const double c = d / MEAN_EARTH_RADIUS;
        const double lat = std::asin(std::sin(eye.lat) * std::cos(c) +
                                     std::cos(eye.lat) * std::sin(c) * std::cos(azimuth));
        const double lon = eye.lon + std::atan2(std::sin(azimuth) * std::sin(c) * std::cos(eye.lat),
                                                std::cos(c) - std::sin(eye.lat) * std::sin(lat));
        const double h = terrain_height(tiles, lat, lon);
        const double angle = elevation_angle(eye.lat, eye.height, lat, h, c);
        if (!(angle > highest)) continue;
        highest = angle;
        ray.angles.push_back(angle);
        ray.distances.push_back(d);
        ray.heights.push_back(h);
        ray.lats.push_back(lat);
        ray.lons.push_back(lon);
    }
    return ray;
}

// Whether the terrain at (lat, lon) faces away from a sun low in the south-east.
bool in_shade(TileCache& tiles, double lat, double lon) {
    const double step = 60 / MEAN_EARTH_RADIUS; // radians of latitude
    const double east = terrain_height(tiles, lat, lon + step / std::cos(lat)) -
                        terrain_height(tiles, lat, lon - step / std::cos(lat));
    const double north =
        terrain_height(tiles, lat + step, lon) - terrain_height(tiles, lat - step, lon);
    // The slope's fall towards the sun (from 135°, 25° high) against the sun's height.
    const double towards =
        (-east * std::sin(135 * RAD_PER_DEG) - north * std::cos(135 * RAD_PER_DEG)) / 120;
    return towards < -0.3;
}

} // namespace

RenderedScene render_scene(TileCache& tiles, const TerrainEye& eye, const ViewParams& view,
                           std::uint32_t width, std::uint32_t height, const SceneLook& look) {
    // The terrain's skyline over the photo's directions, finer than a pixel.
    const double reach = std::atan(0.5 * std::hypot(width, height) / view.scale) + RAD_PER_DEG;
    HorizonSpan span;
    span.step = std::min(0.5 / view.scale, 0.01 * RAD_PER_DEG);
    span.from = view.c_view - reach;
    span.to = view.c_view + reach;
    const std::vector<HorizonPoint> horizon = compute_horizon(tiles, eye, span);
    auto offset = [&](double azimuth) {
        double t = normalise_angle(azimuth - span.from);
        return (t < 0 ? t + TWO_PI : t) / span.step;
    };
    auto skyline_at = [&](double azimuth) {
        const double k = offset(azimuth);
        const std::size_t i = std::size_t(k);
        if (i + 1 >= horizon.size()) return std::nan("");
        return horizon[i].elev + (horizon[i + 1].elev - horizon[i].elev) * (k - double(i));
    };
    // Rays a pixel apart, for the land's distance, height and shade.
    const double ray_step = 1.0 / view.scale;
    std::vector<Ray> rays;
    for (double a = span.from; a <= span.to + ray_step; a += ray_step)
        rays.push_back(walk_ray(tiles, eye, a));

    RenderedScene scene;
    scene.width = width;
    scene.height = height;
    scene.rgb.resize(std::size_t(width) * height * 3);
    scene.skyline_rows.assign(width, std::nan(""));
    scene.covered.assign(width, false);

    const Colour sky_top = look.snow ? Colour{170, 190, 222} : Colour{55, 105, 190};
    const Colour sky_low = look.snow ? Colour{214, 222, 236} : Colour{160, 188, 225};
    const Colour rock{105, 92, 78}, meadow{72, 96, 52}, snow{238, 240, 244}, shade{150, 176, 216},
        cloud{236, 236, 240}, tree{28, 48, 30};
    const double haze_distance = look.haze ? 12000 : 40000; // metres
    // The clouds lie on the second third of the photo, the tree stands at 80 % of its width.
    const double cloud_from = width / 3.0, cloud_to = 2 * width / 3.0;
    const double tree_x = 0.8 * width, tree_half = 0.03 * width;
    std::vector<std::vector<signed char>> shaded(rays.size());

    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double ix = x + 0.5 - 0.5 * width, iy = y + 0.5 - 0.5 * height;
            const auto [azimuth, elevation] = rectilinear_direction(view, ix, iy);
            const double terrain = skyline_at(azimuth);
            const bool sky = !(elevation <= terrain);
            if (!sky && std::isnan(scene.skyline_rows[x])) scene.skyline_rows[x] = y;
            const double above = elevation - terrain; // radians, > 0 in the sky
            Colour c;
            if (sky) {
                c = mix(sky_low, sky_top, std::clamp(elevation / (20 * RAD_PER_DEG), 0.0, 1.0));
                const double g = look.night ? 0 : grain(x, y);
                c = {c.r + g, c.g + g, c.b + g};
            } else {
                // The first terrain along the ray that rises to this pixel's elevation.
                const std::size_t r =
                    std::min(rays.size() - 1,
                             std::size_t(std::lround(offset(azimuth) * span.step / ray_step)));
                const Ray& ray = rays[r];
                const auto hit = std::lower_bound(ray.angles.begin(), ray.angles.end(), elevation);
                const std::size_t k =
                    std::min<std::size_t>(hit - ray.angles.begin(), ray.angles.size() - 1);
                const double distance = ray.angles.empty() ? 5000 : ray.distances[k];
                const double depth = -above;
                c = depth < 2 * RAD_PER_DEG ? rock : mix(rock, meadow, std::min(1.0, depth * 8));
                if (look.snow && !ray.angles.empty() && ray.heights[k] > 2700) {
                    auto& shades = shaded[r];
                    if (shades.empty()) shades.assign(ray.angles.size(), -1);
                    if (shades[k] < 0) shades[k] = in_shade(tiles, ray.lats[k], ray.lons[k]);
                    c = shades[k] ? shade : snow;
                }
                c = mix(c, sky_low, std::clamp(1 - std::exp(-distance / haze_distance), 0.0, 0.9));
                const double g = grain(x, y) * 14;
                c = {c.r + g, c.g + g, c.b + g};
            }
            if (look.clouds && x >= cloud_from && x < cloud_to) {
                // A bank of cloud sitting on the ridge, its top wavy.
                const double top = (1.2 + 0.6 * wobble(x, width / 8.0)) * RAD_PER_DEG;
                if (above < top && above > -0.8 * RAD_PER_DEG) c = cloud;
            }
            if (look.tree) {
                // A narrow crown from the bottom edge to far above the skyline.
                const double tip = 0.25 * height;
                const double half = tree_half * std::clamp((y - tip) / (height - tip), 0.0, 1.0);
                if (y >= tip && std::abs(x + 0.5 - tree_x) <= half) c = tree;
            }
            if (look.night) c = {c.r * 0.08, c.g * 0.08, c.b * 0.1};
            if (look.noise)
                c = {c.r + 3 * grain(3 * x, y + 7919), c.g + 3 * grain(3 * x + 1, y + 7919),
                     c.b + 3 * grain(3 * x + 2, y + 7919)};
            std::uint8_t* out = scene.rgb.data() + (std::size_t(y) * width + x) * 3;
            out[0] = static_cast<std::uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
            out[1] = static_cast<std::uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
            out[2] = static_cast<std::uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
        }
    }
    for (std::uint32_t x = 0; x < width; ++x)
        scene.covered[x] = (look.clouds && x + 1 >= cloud_from && x < cloud_to + 1) ||
                           (look.tree && std::abs(x + 0.5 - tree_x) <= tree_half + 1);
    return scene;
}

TileCache alpine_relief() {
    std::vector<TileFile> files;
    for (int lat = 45; lat <= 47; ++lat)
        for (int lon = 6; lon <= 8; ++lon)
            files.push_back({tile_cell_name({lat, lon}) + ".hgt", alpine_hgt({lat, lon})});
    TileCache cache;
    cache.source = memory_tile_source(std::move(files)).value();
    cache.max_bytes = std::size_t{64} << 20;
    return cache;
}

TerrainEye alpine_viewpoint(TileCache& tiles) {
    const double lat = 46.5 * RAD_PER_DEG, lon = 7.5 * RAD_PER_DEG;
    return terrain_eye(tiles, lat, lon, terrain_height(tiles, lat, lon) + 2);
}

} // namespace tarnik::testing
