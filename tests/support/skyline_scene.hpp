#pragma once
// Photos of made-up terrain rendered with a known camera, for the skyline and alignment tests and
// benchmarks: sky wherever the direction lies above the terrain's skyline, land below it, with
// haze, snow, clouds or a tree on request.

#include "core/projection.hpp"
#include "core/terrain.hpp"

#include <cstdint>
#include <vector>

namespace tarnik::testing {

struct SceneLook {
    bool snow =
        false; // snow on the summits, in sun and in shade as blue as the sky, and a pale sky
    bool haze = false;   // distant ridges fading into the sky
    bool clouds = false; // clouds on the ridges over a third of the photo's width
    bool tree = false;   // a tree in the foreground rising far into the sky
    bool night = false;  // everything nearly black
    bool noise = false;  // a camera's noise: each channel of each pixel off by up to ±3
};

struct RenderedScene {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb; // 3 bytes per pixel, row 0 at the top
    // Per photo column: where the terrain's skyline is (row from the top), and whether clouds or
    // the tree hide it there.
    std::vector<double> skyline_rows;
    std::vector<bool> covered;
};

// The photo that a camera with `view` (rectilinear, pixels of a width × height photo) takes from
// `eye` of the terrain in `tiles`.
RenderedScene render_scene(TileCache& tiles, const TerrainEye& eye, const ViewParams& view,
                           std::uint32_t width, std::uint32_t height, const SceneLook& look = {});

// A cache over the made-up Alpine relief (alpine_hgt) in the 3 × 3 cells around 46° N 7° E.
TileCache alpine_relief();

// A viewpoint 2 m above the relief's ground in a valley at 46.5° N, 7.5° E.
TerrainEye alpine_viewpoint(TileCache& tiles);

} // namespace tarnik::testing
