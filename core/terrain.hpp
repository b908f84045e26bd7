#pragma once
// Terrain from elevation tiles: reading the tiles, a bounded cache of them, the horizon seen from
// a viewpoint and whether terrain covers a summit.
//
// A tile covers one cell of one degree by one degree, named by its south-west corner (N45E007
// spans 45°..46° N, 7°..8° E). Its file holds n × n big-endian signed 16-bit heights in metres,
// n = 1201 (3″ spacing) or 3601 (1″), row 0 along the north edge, column 0 along the west edge;
// the edge rows and columns repeat the neighbouring tiles' edges. -32768 marks a void.
//
// Heights between posts are interpolated bilinearly. A void post, or a cell without a tile, is
// unknown: never taken as zero, never hiding anything.

#include "core/hill.hpp"
#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// One cell of the tile grid.
struct TileCell {
    int lat = 0; // degrees, latitude of the south edge, -90..89
    int lon = 0; // degrees, longitude of the west edge, -180..179

    friend bool operator==(const TileCell&, const TileCell&) = default;
};

// A cell's name as the tile files carry it: "N45E007", "S01W072".
std::string tile_cell_name(TileCell cell);

// The cell a tile file covers, from its name (any directories before it are ignored): the name
// starts with a cell name followed by a dot, in either letter case, "N45E007.hgt",
// "N45E007.SRTMGL1.hgt.zip".
Result<TileCell> tile_cell_from_name(std::string_view file_name);

inline constexpr std::int16_t VOID_HEIGHT = -32768;
// Posts per side of the two tile sizes.
inline constexpr int POSTS_3_SECONDS = 1201;
inline constexpr int POSTS_1_SECOND = 3601;
// Posts per side of one block of Tile::block_max.
inline constexpr int TILE_BLOCK = 16;

// A tile as the horizon reads it. Tiles of 1″ are thinned to every third post when read, so every
// tile in memory has the 3″ spacing (about 90 m) and the size of a 3″ tile.
struct Tile {
    TileCell cell;
    int posts = POSTS_3_SECONDS; // posts per side as held here
    int source_seconds = 3;      // arc seconds between posts in the file (3 or 1)
    // Metres as big-endian signed 16-bit posts, posts × posts, row 0 north; VOID_HEIGHT unknown.
    // A 3″ .hgt file's own bytes, read in place: copying and swapping them would write (and first
    // touch) megabytes per tile for nothing. Packed and 1″ files are unpacked into bytes of their
    // own.
    std::shared_ptr<const std::uint8_t> heights;
    // The highest known post of each block of TILE_BLOCK × TILE_BLOCK cells, including the posts
    // on the block's far edges, so that every height interpolated inside the block is at most this;
    // VOID_HEIGHT when the block has no known post. blocks × blocks, row 0 north.
    std::vector<std::int16_t> block_max;
    int blocks = 0;
};

// The post at `index` (row · posts + column) in metres; VOID_HEIGHT when unknown.
inline int tile_post(const Tile& tile, std::size_t index) {
    const std::uint8_t* post = tile.heights.get() + 2 * index;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(post[0] << 8 | post[1]));
}

// Reads a tile file: "*.hgt" as it is, "*.hgt.gz" through gunzip, "*.zip" holding exactly one
// .hgt file (whose name must name the same cell). The cell comes from `file_name`. A 3″ .hgt tile
// keeps `bytes` and reads its posts from them. Errors are short sentences without the file name
// (the caller prefixes it).
Result<Tile> read_tile(std::string_view file_name, std::shared_ptr<const Bytes> bytes);
// The same for bytes that are not kept: a 3″ .hgt tile copies them.
Result<Tile> read_tile(std::string_view file_name, ByteView bytes);

// Bytes in memory that dropping the tile frees: its posts count unless others hold them too (the
// files the user loaded, which stay for the session).
std::size_t tile_memory(const Tile& tile);

// One tile file: its name, from which the cell and the packing are read, and its bytes.
struct TileFile {
    std::string name;
    Bytes bytes;
};

// Where the cache gets tiles: the tile of a cell, nothing when there is none, or an error when
// there is a file that cannot be read (the text starts with the file's name).
using TileSource = std::function<Result<std::optional<Tile>>(TileCell cell)>;

// A source over files held in memory (tiles the user chose). Fails on a file whose name is not a
// tile name or on two files of the same cell. The files are only indexed here; each is read when
// the cache asks for its cell.
Result<TileSource> memory_tile_source(std::vector<TileFile> files);

// Tiles read on demand and kept while they fit in `max_bytes`, the least recently used dropped
// first. Cells without a tile, or whose file failed to read, are remembered as unknown.
struct TileCache {
    struct Entry {
        TileCell cell;
        std::shared_ptr<const Tile> tile; // null: no tile (unknown terrain)
        std::size_t bytes = 0;            // its tile_memory when it was read
        std::uint64_t last_use = 0;
    };

    TileSource source;
    std::size_t max_bytes = std::size_t{48} << 20; // memory for tiles held at once
    std::vector<Entry> entries;
    std::size_t bytes = 0;      // memory of the tiles held now
    std::size_t peak_bytes = 0; // the most held at once
    std::uint64_t reads = 0;    // tile files read so far
    std::uint64_t clock = 0;
    std::vector<std::string> problems; // "N45E007.hgt: wrong size ...", once per file that failed
};

// The tile of `cell`, read when needed; null when the cell has no usable tile. The pointer stays
// valid after the cache drops the tile.
std::shared_ptr<const Tile> cached_tile(TileCache& cache, TileCell cell);

// Terrain height in metres at (lat, lon) radians, bilinear between the four surrounding posts;
// not a number when a post is void or the cell has no tile.
double terrain_height(TileCache& cache, double lat, double lon);

// Height above the ground of a viewpoint lifted because it lay below the terrain.
inline constexpr double EYE_ABOVE_GROUND = 2.0; // metres

// Where the terrain tests look from.
struct TerrainEye {
    double lat = 0;      // radians
    double lon = 0;      // radians
    double height = 0;   // metres above sea level: the viewpoint's, or ground + 2 m when lifted
    double ground = 0;   // metres, terrain height under the viewpoint; not a number when unknown
    bool lifted = false; // the viewpoint lay below the ground and was raised for the tests
};

// The eye for a viewpoint at (lat, lon) radians and `height` metres: a viewpoint below the known
// ground (a typed height of 0, a GPS altitude that is off) is lifted to EYE_ABOVE_GROUND above it.
TerrainEye terrain_eye(TileCache& cache, double lat, double lon, double height);

// Terrain within this distance before a summit is left out of its test, so that the summit's own
// slopes do not hide it.
inline constexpr double SUMMIT_MARGIN = 300.0; // metres along the ground
// Terrain must rise this much above a summit's elevation angle to hide it.
inline constexpr double TERRAIN_TOLERANCE = 0.0005; // radians (about 0.03°)

// True when known terrain nearer than `hill` (whose alph and dist must be current for the eye's
// position), up to SUMMIT_MARGIN before it, rises more than TERRAIN_TOLERANCE above the hill's
// elevation angle seen from the eye. Elevation angles are those of the panorama: the same Earth
// radius at latitude, curvature and refraction.
bool terrain_hides(TileCache& cache, const TerrainEye& eye, const Hill& hill);

// Which azimuths a horizon covers, and how far it looks.
struct HorizonSpan {
    double from = 0;               // radians, first azimuth (0 = north, clockwise)
    double to = 6.283185307179586; // radians, last azimuth is below this (above when to < from)
    double step = 0.05 * 0.017453292519943295; // radians between azimuths
    double max_distance = 200000;              // metres along the ground, at most 1,000,000
};

// The highest terrain along one azimuth.
struct HorizonPoint {
    double alph = 0;     // radians, azimuth in [0, 2π)
    double elev = 0;     // radians, elevation angle of the highest terrain; NaN when none is known
    double distance = 0; // metres along the ground from the viewpoint to it; NaN when none known
    double height = 0;   // metres above sea level of that terrain; NaN when none is known
};

// The horizon from `eye`: for each azimuth of `span` (from, from + step, ... while short of `to`)
// the highest terrain elevation angle from 30 m out to span.max_distance (at most 1000 km), taken
// where the ray crosses the lines between posts. At most 400,000 azimuths; a step that is not
// positive gives none. Terrain nearer than 30 m is the eye's own ground and is left out.
std::vector<HorizonPoint> compute_horizon(TileCache& cache, const TerrainEye& eye,
                                          const HorizonSpan& span);

} // namespace tarnik
