// tarnik-cli align PHOTO --dem DIR: the photo's heading, pitch, roll and focal length found by
// matching the skyline in it against the terrain's, from the viewpoint its EXIF, its view comment
// or the options give.

#include "tools/cli.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/peak_table.hpp"
#include "core/rectilinear.hpp"
#include "tools/photo_align.hpp"

#include <cmath>
#include <iostream>
#include <string>

namespace tarnik::cli {

namespace {

// Degrees clockwise from north in [0, 360).
double azimuth_degrees(double radians) {
    // fmod keeps the sign, so -90° becomes 270 after adding 360. A tiny negative value can round
    // to exactly 360 when 360 is added, which the last line maps to 0.
    double degrees = std::fmod(radians / RAD_PER_DEG, 360.0);
    if (degrees < 0) degrees += 360;
    return degrees >= 360 ? 0 : degrees;
}

// The peaks `view` lists for the aligned camera, over the same terrain.
Result<std::vector<Hill>> visible_peaks(const std::string& db_path, const AlignedPhoto& photo,
                                        TileCache& tiles, Panorama& pano) {
    // The camera uses the alignment's start viewpoint and found view with the default projection.
    // The visibility is left unset, so set_up_panorama chooses it, and the alignment's TileCache
    // supplies the terrain.
    CameraSetup camera;
    camera.lat = photo.start.lat;
    camera.lon = photo.start.lon;
    camera.height = photo.start.height;
    camera.params = photo.result.params;
    camera.width = photo.width;
    camera.tiles = &tiles;
    if (auto set_up = set_up_panorama(pano, db_path, camera); !set_up) return Error{set_up.error()};
    std::vector<Hill> shown;
    // The panorama's hills are copied in the order listed_peaks returns their indices.
    for (std::size_t index : listed_peaks(pano, false))
        shown.push_back(pano.hills[index]);
    return shown;
}

} // namespace

static int run_align(const Args& args) {
    ViewpointOverrides overrides;
    struct Field {
        const char* name;
        std::optional<double>* target;
    };
    // Each option fills its matching override. A value that does not parse is a usage error, and
    // an absent option leaves the override empty.
    const Field fields[] = {{"lat", &overrides.lat},
                            {"lon", &overrides.lon},
                            {"height", &overrides.height},
                            {"az", &overrides.azimuth},
                            {"focal", &overrides.focal}};
    for (const Field& field : fields) {
        auto value = number_option(args, field.name);
        if (!value) return usage_error(*args.command, value.error());
        *field.target = value.value();
    }
    // The negated comparison also rejects NaN.
    if (overrides.focal && !(*overrides.focal > 0))
        return usage_error(*args.command, "--focal must be above 0");

    // parse_args has already checked that there is exactly one operand.
    const std::string& path = args.operands[0];
    auto bytes = read_file(path);
    if (!bytes) return fail(EXIT_IO, bytes.error());
    // The pixels are decoded at reduced size, while the metadata is read from the full file bytes.
    auto pixels = decode_photo(bytes.value(), REDUCED_SIDE);
    if (!pixels) return fail(EXIT_IO, path + ": " + pixels.error());
    ImageMetaData meta;
    load_image_from_bytes(meta, bytes.value());
    // Run here so a missing viewpoint or direction is reported as a usage error before any tile
    // directory is listed.
    if (auto start = alignment_start(meta, 1, 1, overrides); !start)
        return usage_error(*args.command, path + ": " + start.error());

    // "dem" is marked required in the table, so parse_args has already rejected a call without it.
    auto source = directory_tile_source(*text_option(args, "dem"));
    if (!source) return fail(EXIT_IO, source.error());
    TileCache tiles;
    tiles.source = std::move(source.value());
    auto aligned_result = align_photo_pixels(pixels.value(), meta, tiles, overrides);
    if (!aligned_result) return fail(EXIT_IO, path + ": " + aligned_result.error());
    const AlignedPhoto& photo = aligned_result.value();
    // When the height came from the ground and the ground is known, the fallback height is
    // reported. When the photo or options gave the height, report_eye speaks only if the eye was
    // lifted.
    if (photo.start.height_from_ground && std::isfinite(photo.eye.ground))
        std::cerr << "tarnik-cli: " << path << " gives no height: the viewpoint is taken "
                  << fixed(EYE_ABOVE_GROUND, 0) << " m above the ground ("
                  << fixed(photo.start.height, 1) << " m)\n";
    else if (!photo.start.height_from_ground)
        report_eye(photo.eye, photo.start.height);
    const AlignResult& result = photo.result;
    const ViewParams& view = result.params;
    const double focal = focal_from_scale(view.scale, photo.width);

    Panorama pano;
    std::vector<Hill> peaks;
    const auto db_path = text_option(args, "db");
    // Peaks are listed only with --db and a confident match.
    if (db_path && result.confident) {
        auto shown = visible_peaks(*db_path, photo, tiles, pano);
        if (!shown) return fail(EXIT_IO, shown.error());
        peaks = std::move(shown.value());
    }

    std::string out;
    if (has_switch(args, "json")) {
        // Without a confident match there is no view to give: its numbers are null.
        auto number = [&](double value) {
            return result.confident ? json_number(value) : std::string("null");
        };
        out = "{\"az\": " + number(azimuth_degrees(view.c_view)) +
              ", \"pitch\": " + number(view.c_pitch / RAD_PER_DEG) +
              ", \"roll\": " + number(view.c_roll / RAD_PER_DEG) + ", \"focal\": " + number(focal) +
              ", \"scale\": " + number(view.scale) + ", \"width\": " + std::to_string(photo.width) +
              ", \"height_px\": " + std::to_string(photo.height) +
              ", \"rms_px\": " + number(result.rms_px) +
              ", \"columns\": " + std::to_string(result.columns) +
              ", \"confident\": " + (result.confident ? "true" : "false") +
              ", \"message\": " + json_string(result.message);
        if (db_path && result.confident) {
            out += ", \"peaks\": [";
            for (std::size_t i = 0; i < peaks.size(); ++i)
                out += (i ? ",\n  " : "\n  ") + peak_json(pano, peaks[i]);
            // An empty list closes as "[]".
            out += peaks.empty() ? "]" : "\n ]";
        }
        out += "}\n";
    } else if (result.confident) {
        out = "aligned to the terrain skyline: az " + fixed(azimuth_degrees(view.c_view), 3) +
              "  pitch " + fixed(view.c_pitch / RAD_PER_DEG, 3) + "  roll " +
              fixed(view.c_roll / RAD_PER_DEG, 3) + "  focal " + fixed(focal, 2) + " mm\n" +
              "photo " + std::to_string(photo.width) + " x " + std::to_string(photo.height) +
              "  scale " + fixed(view.scale, 2) + " px  " + std::to_string(result.columns) +
              " of " + std::to_string(photo.width) + " columns  rms " + fixed(result.rms_px, 2) +
              " px\n" + "view: --lat " + shortest(photo.start.lat) + " --lon " +
              shortest(photo.start.lon) + " --height " + shortest(photo.start.height) + " --az " +
              shortest(azimuth_degrees(view.c_view)) + " --pitch " +
              shortest(view.c_pitch / RAD_PER_DEG) + " --roll " +
              shortest(view.c_roll / RAD_PER_DEG) + " --focal " + shortest(focal) + " --width " +
              std::to_string(photo.width) + " --height-px " + std::to_string(photo.height) + "\n";
        for (const Hill& hill : peaks)
            out += peak_line(pano, hill) + "\n";
    } else {
        // Without a confident match, the text output is the reason alone, with no view or peaks.
        out = "not aligned: " + result.message + "\n";
    }
    std::cout << out;
    // Warnings go to stderr after the whole output, including problems with tiles read while
    // listing peaks.
    warn_tile_problems(tiles);
    // Status 1, the same value as EXIT_IO, means no confident match.
    return result.confident ? 0 : 1;
}

// Only "dem" is required (the fourth field). "json" has an empty value, so it is a switch.
static constexpr Option ALIGN_OPTIONS[] = {
    {"dem", "DIR", "elevation tiles (N45E007.hgt, .hgt.gz, .zip) around the viewpoint", true},
    {"lat", "DEG", "viewpoint latitude, north positive (default: the photo's GPS position)"},
    {"lon", "DEG", "viewpoint longitude, east positive (default: the photo's GPS position)"},
    {"height", "M", "viewpoint height above sea level (default: the photo's, else the ground)"},
    {"az", "DEG",
     "heading to search around, clockwise from north (default: the photo's; "
     "all round without one)"},
    {"focal", "MM",
     "35 mm equivalent focal length on the photo's width to search around "
     "(default: the photo's; 15 to 300 mm without one)"},
    {"db", "FILE", "also list the visible peaks of this list (plain or gzip) as view does"},
    {"json", "", "one JSON object on standard output (its view null without a confident match)"},
};

const Command ALIGN = {
    .name = "align",
    .summary = "a photo's heading, pitch, roll and focal length from its skyline and the "
               "terrain's (status 1: no confident match)",
    .operands = "PHOTO",
    .min_operands = 1,
    .max_operands = 1,
    .options = ALIGN_OPTIONS,
    .run = run_align,
};

} // namespace tarnik::cli
