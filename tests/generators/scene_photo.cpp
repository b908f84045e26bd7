// tarnik-scene-photo: a JPEG of the made-up relief taken with a known camera, and the elevation
// tiles it shows, for tests and walkthroughs of the alignment. Not installed.
//
// Writes DIR/scene.jpg (no metadata: tag it with exiftool), DIR/tiles/NxxEyyy.hgt and
// DIR/truth.json: the camera, the viewpoint 2 m above the ground, and per column of the photo as
// rendered (upright) the row from the top where the terrain's skyline is,
// null where clouds or the tree hide it. Prints the viewpoint ("lat 46.5", "lon 7.5",
// "height H") on standard output.

#include "core/numbers.hpp"
#include "core/projection.hpp"
#include "tests/support/skyline_scene.hpp"
#include "tests/support/terrain_tiles.hpp"
#include "tools/photo_pixels.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace tarnik;

namespace {

// Printed by usage after every problem that parse or main reports, so each failed run shows the
// whole option list under the one-line reason.
constexpr const char* USAGE =
    "usage: tarnik-scene-photo DIR [--az DEG] [--pitch DEG] [--roll DEG] [--focal MM]\n"
    "         [--width PX] [--height PX] [--look clouds,tree,snow,haze,night,noise] [--flat]\n"
    "         [--stored N] [--void] [--wall PX] [--no-tiles] [--quality Q]\n"
    "  --focal: 35 mm equivalent on the photo's width (default 35); defaults: az 250, pitch 3,\n"
    "  roll 1.5, 1600 x 1200 pixels, quality 92. --flat: land at 400 m instead of the relief;\n"
    "  --stored N: the pixels stored as a camera stores them that tags them with EXIF\n"
    "  orientation N (2 to 8; the photo is not tagged: tag it, or leave it mis-tagged);\n"
    "  --void: the viewpoint's tile has a void around the viewpoint (the photo is rendered\n"
    "  before it is made); --wall: a dark wall fills the photo's left PX columns from top to\n"
    "  bottom; --no-tiles: write the photo and truth.json only.\n";

// Exits with status 2 for bad arguments and for directories or files that cannot be written; a
// failed JPEG encoding in main exits with 1 instead.
int usage(const std::string& problem) {
    std::cerr << "tarnik-scene-photo: " << problem << "\n" << USAGE;
    return 2;
}

// The 3 × 3 block of cells from 45° to 47° N and 6° to 8° E, built once, so the viewpoint's cell
// N46E007 has a loaded neighbour on every side.
const std::vector<TileCell>& cells() {
    static const std::vector<TileCell> all = {{45, 6}, {45, 7}, {45, 8}, {46, 6}, {46, 7},
                                              {46, 8}, {47, 6}, {47, 7}, {47, 8}};
    return all;
}

// The stream's state after the write gives the result, so a file that could not be opened also
// reports false.
bool write_file(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return bool(out);
}

// Upright pixels as a camera stores them when it tags them with `orientation`: each upright pixel
// put where the decoder takes it from.
PhotoPixels stored_for(const PhotoPixels& upright_pixels, int orientation) {
    // Orientations 5 to 8 transpose the image, so the stored size swaps: a 1600 × 1200 upright
    // photo is stored as 1200 × 1600.
    const bool swapped = orientation >= 5;
    PhotoPixels stored;
    stored.width = swapped ? upright_pixels.height : upright_pixels.width;
    stored.height = swapped ? upright_pixels.width : upright_pixels.height;
    stored.full_width = stored.width;
    stored.full_height = stored.height;
    // The pixel count does not change with orientation, so the buffer keeps the upright size and
    // every stored position is written exactly once.
    stored.rgb.resize(upright_pixels.rgb.size());
    const std::size_t w = stored.width, h = stored.height;
    for (std::size_t y = 0; y < upright_pixels.height; ++y) {
        for (std::size_t x = 0; x < upright_pixels.width; ++x) {
            // stored_position gets the stored width and height, not the upright ones, because the
            // stored buffer's row length is what the index below needs.
            const auto [sx, sy] = stored_position(x, y, w, h, orientation);
            const std::uint8_t* in = upright_pixels.rgb.data() + (y * upright_pixels.width + x) * 3;
            std::copy(in, in + 3, stored.rgb.data() + (sy * w + sx) * 3);
        }
    }
    return stored;
}

// Every numeric option is held as a double, so that parse can fill all of them through one table;
// main truncates width, height, quality, wall and stored to integers later.
struct Options {
    std::string dir;
    double az = 250, pitch = 3, roll = 1.5, focal = 35;
    double width = 1600, height = 1200, quality = 92, wall = 0, stored = 1;
    testing::SceneLook look;
    bool flat = false, in_void = false, tiles = true;
};

// Returns the problem as text, or nothing when the options hold; options are applied as they are
// read, so a repeated option keeps its last value.
std::optional<std::string> parse(int argc, char** argv, Options& options) {
    std::map<std::string, double*> numbers = {
        {"--az", &options.az},           {"--pitch", &options.pitch},
        {"--roll", &options.roll},       {"--focal", &options.focal},
        {"--width", &options.width},     {"--height", &options.height},
        {"--quality", &options.quality}, {"--wall", &options.wall},
        {"--stored", &options.stored}};
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (auto number = numbers.find(word); number != numbers.end()) {
            // The value is checked for before ++i takes it, so a number option given last is
            // reported rather than read past argv.
            if (i + 1 >= argc) return word + " needs a value";
            auto value = parse_decimal(argv[++i]);
            if (!value) return word + " expects a number";
            *number->second = *value;
        } else if (word == "--look") {
            if (i + 1 >= argc) return word + " needs a value";
            // Commas on both ends make each name match only a whole item: in ",clouds,tree," the
            // name "tree" is found, while unknown names are ignored without a message.
            const std::string looks = std::string(",") + argv[++i] + ",";
            auto has = [&](const char* name) {
                return looks.find(std::string(",") + name + ",") != std::string::npos;
            };
            // Each --look replaces the whole look, so only the last --look counts.
            options.look = {has("snow"), has("haze"),  has("clouds"),
                            has("tree"), has("night"), has("noise")};
        } else if (word == "--flat") {
            options.flat = true;
        } else if (word == "--void") {
            options.in_void = true;
        } else if (word == "--no-tiles") {
            options.tiles = false;
        } else if (!word.empty() && word[0] == '-') {
            return "unknown option " + word;
        } else if (options.dir.empty()) {
            options.dir = word;
        } else {
            return "one directory only";
        }
    }
    // Only size, focal and stored are range-checked here; the wall is clamped in main, and az,
    // pitch, roll and quality pass as given.
    if (options.dir.empty()) return "no directory";
    if (!(options.width >= 16 && options.width <= 12000 && options.height >= 16 &&
          options.height <= 12000))
        return "--width and --height must be 16 to 12000";
    if (!(options.focal > 0)) return "--focal must be above 0";
    // A fractional value such as 2.5 passes and is truncated to 2 when main converts it to an int.
    if (!(options.stored >= 1 && options.stored <= 8)) return "--stored must be 1 to 8";
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (auto problem = parse(argc, argv, options)) return usage(*problem);

    // With --flat, every post of every tile is 400 m, so the viewpoint and the photo are both made
    // over level land.
    const testing::HeightField flat = [](double, double) { return 400.0; };
    std::vector<TileFile> files;
    for (TileCell cell : cells())
        files.push_back({tile_cell_name(cell) + ".hgt", options.flat
                                                            ? testing::hgt_bytes(cell, flat)
                                                            : testing::alpine_hgt(cell)});
    TileCache tiles;
    // The tiles are served from memory, so the photo and the viewpoint are rendered before
    // anything is written, which is why --void cannot affect them.
    tiles.source = memory_tile_source(files).value();
    tiles.max_bytes = std::size_t{64} << 20;
    // The viewpoint is derived from the tiles just built, so its height follows the ground under
    // it in both the relief and the --flat case.
    const TerrainEye eye = testing::alpine_viewpoint(tiles);

    const auto width = static_cast<std::uint32_t>(options.width);
    const auto height = static_cast<std::uint32_t>(options.height);
    // Angles are turned to radians, and the scale is derived from the 35 mm equivalent focal
    // length and the photo's width, so the same focal gives the same field of view at any width.
    const ViewParams view{options.az * RAD_PER_DEG, scale_from_focal(options.focal, width),
                          options.pitch * RAD_PER_DEG, options.roll * RAD_PER_DEG};
    testing::RenderedScene scene =
        testing::render_scene(tiles, eye, view, width, height, options.look);
    // Clamped to [0, width] so that the loop below stays inside each row; a negative --wall draws
    // nothing.
    const auto wall = static_cast<std::uint32_t>(std::clamp(options.wall, 0.0, options.width));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < wall; ++x) {
            std::uint8_t* pixel = scene.rgb.data() + (std::size_t(y) * width + x) * 3;
            // The shade varies from 40 to 48 with (x·7 + y·13) mod 9, giving the wall a faint
            // texture; green is 6 lower and blue is fixed at 30, so the wall reads as dark and
            // never as sky.
            const std::uint8_t shade = static_cast<std::uint8_t>(40 + (x * 7 + y * 13) % 9);
            pixel[0] = shade, pixel[1] = static_cast<std::uint8_t>(shade - 6), pixel[2] = 30;
        }
    }
    // Marking the wall's columns as covered makes truth.json write null for them, as it does for
    // clouds and the tree.
    for (std::uint32_t x = 0; x < wall; ++x)
        scene.covered[x] = true;
    const int orientation = int(options.stored);
    PhotoPixels pixels{width, height, width, height, std::move(scene.rgb)};
    // Orientation 1 keeps the upright pixels; the skyline in truth.json stays per upright column
    // whichever layout is stored.
    if (orientation >= 2 && orientation <= 8) pixels = stored_for(pixels, orientation);

    const std::filesystem::path dir(options.dir);
    std::error_code error;
    // With --no-tiles only DIR itself is created, since nothing is written under DIR/tiles.
    const std::filesystem::path made = options.tiles ? dir / "tiles" : dir;
    std::filesystem::create_directories(made, error);
    if (error) return usage("cannot create " + made.string() + ": " + error.message());

    // The quality is truncated to an integer here; the pixels are passed in the stored layout and
    // size, not the upright ones.
    auto jpeg = encode_jpeg(pixels.rgb.data(), pixels.width, pixels.height, 0, PixelOrder::RGB,
                            int(options.quality), false);
    if (!jpeg) {
        std::cerr << "tarnik-scene-photo: " << jpeg.error() << "\n";
        return 1;
    }
    const bool written = write_file(dir / "scene.jpg", jpeg.value().data(), jpeg.value().size());
    if (!written) return usage("cannot write " + (dir / "scene.jpg").string());

    for (TileFile& file : files) {
        // Breaks before the first tile, so --no-tiles writes none of them.
        if (!options.tiles) break;
        // The void is put into N46E007's bytes only as the tile is written, after the eye and the
        // photo were made from the complete tile.
        if (options.in_void && file.name == "N46E007.hgt") {
            // A void of about 2 km around the viewpoint at 46.5° N, 7.5° E.
            file.bytes = testing::hgt_bytes({46, 7}, [](double lat, double lon) {
                // Posts within 0.01° of 46.5° N and of 7.5° E become NaN, a box 0.02° on each side
                // around the viewpoint; every other post keeps the relief's height.
                if (std::abs(lat - 46.5) < 0.01 && std::abs(lon - 7.5) < 0.01) return std::nan("");
                return testing::alpine_height(lat, lon);
            });
        }
        if (!write_file(dir / "tiles" / file.name, file.bytes.data(), file.bytes.size()))
            return usage("cannot write " + (dir / "tiles" / file.name).string());
    }
    // The same fixed-point strings, with 7 decimals for degrees and 2 for metres, go into
    // truth.json and onto standard output, so the two always agree.
    const std::string lat = fixed(eye.lat / RAD_PER_DEG, 7), lon = fixed(eye.lon / RAD_PER_DEG, 7),
                      eye_height = fixed(eye.height, 2);
    // The JSON is built by hand; "height_px" is the photo's height in pixels, kept apart from
    // "height", the viewpoint's height.
    std::string truth =
        "{\"az\": " + shortest(options.az) + ", \"pitch\": " + shortest(options.pitch) +
        ", \"roll\": " + shortest(options.roll) + ", \"focal\": " + shortest(options.focal) +
        ", \"scale\": " + shortest(view.scale) + ", \"width\": " + std::to_string(width) +
        ", \"height_px\": " + std::to_string(height) + ", \"lat\": " + lat + ", \"lon\": " + lon +
        ", \"height\": " + eye_height + ", \"skyline\": [";
    for (std::uint32_t x = 0; x < width; ++x) {
        const double row = scene.skyline_rows[x];
        if (x) truth += ", ";
        // A column is null when the render found no terrain skyline in it (NaN) or when clouds,
        // the tree or the wall cover it; any other column gets its row in the shortest decimal
        // form.
        truth += std::isnan(row) || scene.covered[x] ? std::string("null") : shortest(row);
    }
    truth += "]}\n";
    if (!write_file(dir / "truth.json", reinterpret_cast<const std::uint8_t*>(truth.data()),
                    truth.size()))
        return usage("cannot write " + (dir / "truth.json").string());
    std::cout << "lat " << lat << "\nlon " << lon << "\nheight " << eye_height << "\n";
    return 0;
}
