// tarnik-cli horizon: the skyline the terrain draws around a viewpoint, from elevation tiles.

#include "tools/cli.hpp"

#include "core/numbers.hpp"
#include "core/terrain.hpp"

#include <cmath>
#include <iostream>

namespace tarnik::cli {

// Reads the viewpoint and span options and checks their ranges. It then loads terrain from the
// tile directory, computes the horizon and prints it as a table or as JSON. Tile problems are
// warned of last.
static int run_horizon(const Args& args) {
    double view[3];
    const char* names[3] = {"lat", "lon", "height"};
    for (int i = 0; i < 3; ++i) {
        auto value = number_option(args, names[i]);
        if (!value) return usage_error(*args.command, value.error());
        // view holds latitude and longitude in degrees and height in metres, in the order of
        // names.
        view[i] = *value.value();
    }
    HorizonSpan span;
    auto azimuths = numbers_option(args, "az");
    if (!azimuths) return usage_error(*args.command, azimuths.error());
    // --az takes two values. When it is given, they replace the span's from and to, in radians;
    // otherwise HorizonSpan's own defaults stay.
    if (!azimuths.value().empty()) {
        span.from = azimuths.value()[0] * RAD_PER_DEG;
        span.to = azimuths.value()[1] * RAD_PER_DEG;
    }
    auto step = number_option(args, "step");
    auto range = number_option(args, "range");
    if (!step) return usage_error(*args.command, step.error());
    if (!range) return usage_error(*args.command, range.error());
    // The step turns from degrees into radians and the range from km into metres, so --range 200
    // gives 200000.
    if (step.value()) span.step = *step.value() * RAD_PER_DEG;
    if (range.value()) span.max_distance = *range.value() * 1000;
    // The negated tests also reject NaN. The step must lie in (0, 2π] and the range in (0,
    // 1000000] metres, which is the 1000 km limit in the message.
    if (!(span.step > 0 && span.step <= TWO_PI))
        return usage_error(*args.command, "--step must be above 0 and at most 360");
    if (!(span.max_distance > 0 && span.max_distance <= 1000000))
        return usage_error(*args.command, "--range must be above 0 and at most 1000");
    // Only --az can change from and to, so this rejects an infinite or NaN azimuth given there.
    if (!std::isfinite(span.from) || !std::isfinite(span.to))
        return usage_error(*args.command, "--az needs two finite azimuths");

    auto source = directory_tile_source(*text_option(args, "dem"));
    if (!source) return fail(EXIT_IO, source.error());
    TileCache tiles;
    tiles.source = std::move(source.value());
    // terrain_eye takes radians. report_eye gets the requested height, so it can be compared with
    // the eye it produced, whose height may differ when lifted is set.
    const TerrainEye eye =
        terrain_eye(tiles, view[0] * RAD_PER_DEG, view[1] * RAD_PER_DEG, view[2]);
    report_eye(eye, view[2]);
    const std::vector<HorizonPoint> horizon = compute_horizon(tiles, eye, span);

    if (has_switch(args, "json")) {
        std::cout << "{\"eye\": {\"lat\": " << json_number(view[0])
                  << ", \"lon\": " << json_number(view[1])
                  << ", \"height\": " << json_number(eye.height)
                  << ", \"ground\": " << json_number(eye.ground)
                  << ", \"lifted\": " << (eye.lifted ? "true" : "false") << "},\n \"points\": [";
        for (std::size_t i = 0; i < horizon.size(); ++i) {
            const HorizonPoint& point = horizon[i];
            // The first point is preceded by a newline and each later one by a comma, so no
            // trailing comma appears. An empty horizon closes the array on the same line.
            std::cout << (i ? ",\n  " : "\n  ")
                      << "{\"azimuth\": " << json_number(point.alph / RAD_PER_DEG)
                      << ", \"elevation\": " << json_number(point.elev / RAD_PER_DEG)
                      << ", \"distance_km\": " << json_number(point.distance / 1000)
                      << ", \"height\": " << json_number(point.height) << "}";
        }
        std::cout << (horizon.empty() ? "]}\n" : "\n ]}\n");
    } else {
        std::cout << "azimuth  elevation  distance_km  height_m\n";
        for (const HorizonPoint& point : horizon) {
            std::cout << fixed_width(point.alph / RAD_PER_DEG, 7, 3);
            // A NaN elevation is printed as "unknown", and that point's distance and height are
            // skipped.
            if (std::isnan(point.elev)) {
                std::cout << "  unknown\n";
                continue;
            }
            std::cout << "  " << fixed_width(point.elev / RAD_PER_DEG, 9, 4) << "  "
                      << fixed_width(point.distance / 1000, 11, 3) << "  "
                      << fixed_width(point.height, 8, 1) << "\n";
        }
    }
    // Warnings come after the output and cover the tiles touched during the whole computation.
    warn_tile_problems(tiles);
    return 0;
}

static constexpr Option HORIZON_OPTIONS[] = {
    {"dem", "DIR", "elevation tiles (N45E007.hgt, .hgt.gz, .zip)", true},
    {"lat", "DEG", "viewpoint latitude, north positive", true},
    {"lon", "DEG", "viewpoint longitude, east positive", true},
    {"height", "M", "viewpoint height above sea level in metres", true},
    {"az", "FROM TO", "azimuths in degrees, clockwise from north (default: all around)", false, 2},
    {"step", "DEG", "degrees between azimuths (default 0.05)"},
    {"range", "KM", "how far to look, at most 1000 (default 200)"},
    {"json", "", "one JSON object on standard output"},
};

const Command HORIZON = {
    .name = "horizon",
    .summary = "the highest terrain around a viewpoint: elevation angle, distance and height",
    .operands = "",
    .min_operands = 0,
    .max_operands = 0,
    .options = HORIZON_OPTIONS,
    .run = run_horizon,
};

} // namespace tarnik::cli
