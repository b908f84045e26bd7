#pragma once
// Elevation tiles in the Web-Mercator "terrarium" layout: 256 × 256 PNG images by zoom z, column
// x and row y, each pixel's height in metres (red · 256 + green + blue / 256) − 32768. A
// one-degree cell is rebuilt from them as a 3″ tile (1201 × 1201 posts), so that the horizon and
// the terrain tests read it as any other: from fine tiles near the viewpoint and coarser ones
// farther out, each no finer than its distance needs, which cuts the bytes of a 200 km view by
// an order of magnitude against 1″ cells.

#include "core/png.hpp"
#include "core/terrain.hpp"

#include <cstdint>
#include <vector>

namespace tarnik {

inline constexpr int TERRARIUM_SIZE = 256; // pixels per side
// The finest zoom used: its pixels (about 54 m at 45°) are finer than the 3″ posts.
inline constexpr int TERRARIUM_FINEST = 11;
// Web Mercator ends here; cells beyond have no tiles.
inline constexpr double MERCATOR_MAX_LAT = 85.0511287798066; // degrees
// A tile serves where its pixels are at most this many metres wide per metre of distance from
// the viewpoint (0.17°: terrain detail smaller than that is lost to the skyline there).
inline constexpr double PIXEL_PER_DISTANCE = 0.003;

struct MercatorTile {
    int z = 0;
    int x = 0;
    int y = 0;
    friend bool operator==(const MercatorTile&, const MercatorTile&) = default;
};

// The tiles that rebuild `cell` for a viewpoint at (lat, lon) radians: together they cover the
// cell without overlapping, each the coarsest whose pixels are fine enough for its nearest
// distance from the viewpoint (and none finer than TERRARIUM_FINEST). None for a cell beyond Web
// Mercator's latitudes.
std::vector<MercatorTile> terrarium_plan(TileCell cell, double lat, double lon);

// The heights of one tile in metres, row after row from the top, from its PNG bytes; fails on
// anything but a 256 × 256 RGB or RGBA image.
Result<std::vector<float>> terrarium_heights(ByteView png);

struct TerrariumPiece {
    MercatorTile tile;
    std::vector<float> heights; // as terrarium_heights gives them
};

// The cell's 3″ .hgt bytes sampled from `pieces`: each post from the finest piece that holds it,
// bilinearly between its pixel centres; a post that no piece holds is void.
Bytes terrarium_cell_hgt(TileCell cell, const std::vector<TerrariumPiece>& pieces);

} // namespace tarnik
