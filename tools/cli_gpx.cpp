// tarnik-cli gpx FILE [--json]: the track points a GPX file gives after reading and thinning.

#include "core/numbers.hpp"
#include "core/track.hpp"
#include "tools/cli.hpp"

#include <fmt/format.h>
#include <iostream>

namespace tarnik::cli {

static std::string json_point(const Hill& hill) {
    return fmt::format("[{}, {}, {}]", json_number(hill.lat / RAD_PER_DEG),
                       json_number(hill.lon / RAD_PER_DEG), json_number(hill.height));
}

static std::string text_point(const Hill& hill) {
    return fmt::format("{} {} {}", fixed(hill.lat / RAD_PER_DEG, 6),
                       fixed(hill.lon / RAD_PER_DEG, 6), shortest(hill.height));
}

static int run_gpx(const Args& args) {
    const bool json = has_switch(args, "json");
    auto bytes = read_file(args.operands[0]);
    auto hills = bytes ? load_gpx_from_bytes(bytes.value()) : Error{bytes.error()};
    if (!hills) {
        if (json) std::cout << "{\"error\": " << json_string(hills.error()) << "}\n";
        return fail(EXIT_IO, hills.error());
    }
    const auto& points = hills.value();
    if (json) {
        std::cout << "{\"points\": " << points.size()
                  << ", \"first\": " << json_point(points.front())
                  << ", \"last\": " << json_point(points.back()) << "}\n";
    } else {
        std::cout << "points " << points.size() << "\nfirst " << text_point(points.front())
                  << "\nlast " << text_point(points.back()) << "\n";
    }
    return 0;
}

static constexpr Option GPX_OPTIONS[] = {
    {"json", "", "one JSON object on standard output (an error too)"},
};

const Command GPX = {
    .name = "gpx",
    .summary = "the track points a GPX file gives after reading and thinning",
    .operands = "FILE",
    .min_operands = 1,
    .max_operands = 1,
    .options = GPX_OPTIONS,
    .run = run_gpx,
};

} // namespace tarnik::cli
