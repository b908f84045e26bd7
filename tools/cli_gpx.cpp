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

int command_gpx(const std::vector<std::string>& words) {
    auto args = parse_args(words, {}, {"json"});
    if (!args) return fail(EXIT_USAGE, args.error());
    if (args.value().positional.size() != 1)
        return fail(EXIT_USAGE, "usage: tarnik-cli gpx FILE [--json]");
    const bool json = has_switch(args.value(), "json");

    auto bytes = read_file(args.value().positional[0]);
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

} // namespace tarnik::cli
