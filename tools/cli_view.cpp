// tarnik-cli view: the peaks a camera at a viewpoint would show, set up the way the control
// panel and the image load set up the panorama.

#include "tools/cli.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace tarnik::cli {

namespace {

constexpr const char* VIEW_USAGE =
    "usage: tarnik-cli view --lat DEG --lon DEG --height M --az DEG [--pitch DEG] [--roll DEG] "
    "[--focal MM] [--width PX] [--height-px PX] [--cylindrical] [--vis V] [--show-hidden] "
    "[--db FILE] [--json]";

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
        bool required;
    };
    const Field fields[] = {
        {"lat", &options.lat, true},          {"lon", &options.lon, true},
        {"height", &options.height, true},    {"az", &options.azimuth, true},
        {"pitch", &options.pitch, false},     {"roll", &options.roll, false},
        {"focal", &options.focal, false},     {"width", &options.width, false},
        {"height-px", &options.height_px, false},
    };
    for (const Field& field : fields) {
        auto value = number_option(args, field.name);
        if (!value) return Error{value.error()};
        if (value.value()) {
            *field.target = *value.value();
        } else if (field.required) {
            return Error{std::string("missing --") + field.name};
        }
    }
    if (!(options.width >= 1) || !(options.height_px >= 1))
        return Error{"--width and --height-px must be at least 1"};
    auto visibility = number_option(args, "vis");
    if (!visibility) return Error{visibility.error()};
    options.visibility = visibility.value();
    return options;
}

} // namespace

int command_view(const std::vector<std::string>& words) {
    auto parsed = parse_args(words,
                             {"lat", "lon", "height", "az", "pitch", "roll", "focal", "width",
                              "height-px", "vis", "db"},
                             {"cylindrical", "show-hidden", "json"});
    if (!parsed) return fail(EXIT_USAGE, parsed.error());
    const Args& args = parsed.value();
    if (!args.positional.empty()) return fail(EXIT_USAGE, VIEW_USAGE);
    auto options_result = view_options(args);
    if (!options_result) return fail(EXIT_USAGE, options_result.error());
    const ViewOptions& options = options_result.value();

    auto db = args.values.find("db");
    const std::string db_path =
        db != args.values.end() ? db->second : std::string(TARNIK_SOURCE_DIR "/web/tarnik.dat.gz");
    auto bytes = read_peak_file(db_path);
    if (!bytes) return fail(EXIT_IO, bytes.error());

    Panorama pano;
    load_data_from_bytes(pano, bytes.value());
    pano.view_lat = options.lat * RAD_PER_DEG;
    pano.view_lon = options.lon * RAD_PER_DEG;
    pano.view_height = options.height;
    const bool cylindrical = has_switch(args, "cylindrical");
    set_projection(pano, cylindrical ? ProjectionType::Cylindrical : ProjectionType::Rectilinear);
    pano.params.c_view = options.azimuth * RAD_PER_DEG;
    pano.params.c_pitch = options.pitch * RAD_PER_DEG;
    pano.params.c_roll = options.roll * RAD_PER_DEG;
    pano.params.scale = options.focal * options.width / 36;
    pano.max_view_angle =
        cylindrical ? 0
                    : std::abs(alph_at_img_x(false, *pano.projection, pano.params,
                                             options.width * 0.5, pano.params.c_view) -
                               pano.params.c_view);
    if (options.visibility) {
        pano.height_dist_ratio = 0.11 - *options.visibility;
        update_close_mountains(pano);
    } else {
        auto_visibility(pano);
    }

    const bool show_hidden = has_switch(args, "show-hidden");
    std::vector<const Hill*> shown;
    for (std::size_t index : pano.visible) {
        const Hill& hill = pano.hills[index];
        if (hill.flags & (DUPLICATE | TRACK_POINT)) continue;
        if ((hill.flags & HIDDEN) && !show_hidden) continue;
        shown.push_back(&hill);
    }
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Hill* a, const Hill* b) { return a->x < b->x; });

    const bool json = has_switch(args, "json");
    if (json) std::cout << "[";
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Hill& hill = *shown[i];
        const double km = line_of_sight_distance(pano, hill) / 1000;
        const bool hidden = hill.flags & HIDDEN;
        if (json) {
            std::cout << (i ? ",\n " : "\n ") << "{\"name\": " << json_string(hill.name)
                      << ", \"height\": " << json_number(hill.height)
                      << ", \"azimuth\": " << json_number(hill.alph / RAD_PER_DEG)
                      << ", \"elevation\": " << json_number(hill.elev / RAD_PER_DEG)
                      << ", \"distance_km\": " << json_number(km) << ", \"x\": " << json_number(hill.x)
                      << ", \"y\": " << json_number(hill.y)
                      << ", \"hidden\": " << (hidden ? "true" : "false") << "}";
        } else {
            std::cout << hill.name << "  " << fixed(hill.height, 0) << " m  az "
                      << fixed(hill.alph / RAD_PER_DEG, 2) << "  el "
                      << fixed(hill.elev / RAD_PER_DEG, 2) << "  " << fixed(km, 1) << " km  x "
                      << fixed(hill.x, 0) << "  y " << fixed(hill.y, 0)
                      << (hidden ? "  hidden" : "") << "\n";
        }
    }
    if (json) std::cout << (shown.empty() ? "]\n" : "\n]\n");
    return 0;
}

} // namespace tarnik::cli
