// tarnik-cli view: the peaks a camera at a viewpoint would show, set up the way the control
// panel and the image load set up the panorama.

#include "tools/cli.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/peak_table.hpp"

#include <cmath>
#include <iostream>

namespace tarnik::cli {

namespace {

// ViewOptions options{} value-initialises lat, lon, height and azimuth to 0; the other fields take
// the defaults shown. An empty visibility means --vis was not given.
struct ViewOptions {
    double lat, lon, height, azimuth;
    double pitch = 0, roll = 0, focal = 50, width = 6000, height_px = 4000;
    std::optional<double> visibility;
};

Result<ViewOptions> view_options(const Args& args) {
    ViewOptions options{};
    struct Field {
        const char* name;
        double* target;
    };
    // Each entry ties an option name to the field it fills, so one loop parses all nine options.
    // An absent option leaves that field as it was.
    const Field fields[] = {
        {"lat", &options.lat},     {"lon", &options.lon},     {"height", &options.height},
        {"az", &options.azimuth},  {"pitch", &options.pitch}, {"roll", &options.roll},
        {"focal", &options.focal}, {"width", &options.width}, {"height-px", &options.height_px},
    };
    for (const Field& field : fields) {
        auto value = number_option(args, field.name);
        if (!value) return Error{value.error()};
        if (value.value()) *field.target = *value.value();
    }
    // The negated tests reject NaN as well as values below 1.
    if (!(options.width >= 1) || !(options.height_px >= 1))
        return Error{"--width and --height-px must be at least 1"};
    auto visibility = number_option(args, "vis");
    if (!visibility) return Error{visibility.error()};
    // visibility stays empty without --vis and is passed on to the camera that way.
    options.visibility = visibility.value();
    return options;
}

} // namespace

static int run_view(const Args& args) {
    auto options_result = view_options(args);
    if (!options_result) return usage_error(*args.command, options_result.error());
    const ViewOptions& options = options_result.value();
    if (has_switch(args, "csv") && has_switch(args, "json"))
        return usage_error(*args.command, "--csv and --json exclude each other");

    TileCache tiles;
    CameraSetup camera;
    camera.lat = options.lat;
    camera.lon = options.lon;
    camera.height = options.height;
    camera.projection =
        has_switch(args, "cylindrical") ? ProjectionType::Cylindrical : ProjectionType::Rectilinear;
    camera.params.c_view = options.azimuth * RAD_PER_DEG;
    camera.params.c_pitch = options.pitch * RAD_PER_DEG;
    camera.params.c_roll = options.roll * RAD_PER_DEG;
    // scale_from_focal takes the 35 mm focal length and the photo width in pixels.
    camera.params.scale = scale_from_focal(options.focal, options.width);
    camera.width = options.width;
    camera.visibility = options.visibility;
    // Terrain is optional: without --dem, camera.tiles stays null and report_eye below does not
    // run.
    if (auto dem = text_option(args, "dem")) {
        auto source = directory_tile_source(*dem);
        if (!source) return fail(EXIT_IO, source.error());
        tiles.source = std::move(source.value());
        // camera.tiles points at the local cache, which lives through set_up_panorama, the output
        // and the tile warnings.
        camera.tiles = &tiles;
    }
    Panorama pano;
    const std::string db_path =
        text_option(args, "db").value_or(TARNIK_SOURCE_DIR "/web/tarnik.dat.gz");
    // The peak list comes from db_path, which is the shipped list unless --db names another.
    if (auto set_up = set_up_panorama(pano, db_path, camera); !set_up)
        return fail(EXIT_IO, set_up.error());
    if (camera.tiles) report_eye(pano.terrain.eye, options.height);

    const bool show_hidden = has_switch(args, "show-hidden");
    if (has_switch(args, "csv")) {
        // The photo size is rounded to whole pixels, so 6000.4 gives 6000. The CSV path returns
        // before the list output.
        std::cout << peak_table_csv(peak_table(
            pano, static_cast<std::uint32_t>(std::lround(options.width)),
            static_cast<std::uint32_t>(std::lround(options.height_px)), show_hidden, {}));
        warn_tile_problems(tiles);
        return 0;
    }
    // listed_peaks gives indices into pano.hills, and they are printed in that order.
    const std::vector<std::size_t> shown = listed_peaks(pano, show_hidden);
    const bool json = has_switch(args, "json");
    if (json) std::cout << "[";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Hill& hill = pano.hills[shown[i]];
        // The first entry is preceded by a newline and each later one by a comma; an empty list
        // closes the array on the same line.
        if (json)
            std::cout << (i ? ",\n " : "\n ") << peak_json(pano, hill);
        else
            std::cout << peak_line(pano, hill) << "\n";
    }
    if (json) std::cout << (shown.empty() ? "]\n" : "\n]\n");
    // Warnings about tiles come after the peak output.
    warn_tile_problems(tiles);
    return 0;
}

static constexpr Option VIEW_OPTIONS[] = {
    {"lat", "DEG", "viewpoint latitude, north positive", true},
    {"lon", "DEG", "viewpoint longitude, east positive", true},
    {"height", "M", "viewpoint height above sea level in metres", true},
    {"az", "DEG", "azimuth of the image centre, clockwise from north", true},
    {"pitch", "DEG", "camera pitch (default 0)"},
    {"roll", "DEG", "camera roll (default 0)"},
    {"focal", "MM", "35 mm equivalent focal length (default 50)"},
    {"width", "PX", "photo width in pixels (default 6000)"},
    {"height-px", "PX", "photo height in pixels (default 4000)"},
    {"cylindrical", "", "cylindrical (panorama) projection instead of rectilinear"},
    {"vis", "V", "visibility threshold (default: chosen as for a loaded photo)"},
    {"show-hidden", "", "also list the peaks that nearer ones or terrain hide"},
    {"dem", "DIR", "elevation tiles (N45E007.hgt, .hgt.gz, .zip): mark peaks terrain hides"},
    {"db", "FILE", "peak list, plain or gzip (default: the shipped list)"},
    {"json", "", "one JSON array on standard output"},
    {"csv", "", "a CSV table (x and y from the photo's top-left corner) on standard output"},
};

const Command VIEW = {
    .name = "view",
    .summary = "the peaks a camera at a viewpoint would show, left to right",
    .operands = "",
    .min_operands = 0,
    .max_operands = 0,
    .options = VIEW_OPTIONS,
    .run = run_view,
};

} // namespace tarnik::cli
