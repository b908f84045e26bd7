// tarnik-cli gpx FILE [--json]: the track points a GPX file gives after reading and thinning, the
// track's length and the span of its times.

#include "core/numbers.hpp"
#include "core/timestamps.hpp"
#include "core/track.hpp"
#include "core/track_path.hpp"
#include "tools/cli.hpp"

#include <fmt/format.h>
#include <iostream>

namespace tarnik::cli {

// Hill keeps latitude and longitude in radians; dividing by RAD_PER_DEG gives degrees. The JSON
// array is [lat, lon, height].
static std::string json_point(const Hill& hill) {
    return fmt::format("[{}, {}, {}]", json_number(hill.lat / RAD_PER_DEG),
                       json_number(hill.lon / RAD_PER_DEG), json_number(hill.height));
}

// Six decimals of a degree is about a tenth of a metre on the ground. The height is printed in its
// shortest form.
static std::string text_point(const Hill& hill) {
    return fmt::format("{} {} {}", fixed(hill.lat / RAD_PER_DEG, 6),
                       fixed(hill.lon / RAD_PER_DEG, 6), shortest(hill.height));
}

static int run_gpx(const Args& args) {
    const bool json = has_switch(args, "json");
    auto bytes = read_file(args.operands[0]);
    // A read failure becomes the same Error type as a parse failure, so both take the one error
    // path below.
    auto track = bytes ? read_gpx_track(bytes.value()) : Error{bytes.error()};
    if (!track) {
        // With --json the error also goes to standard output as a JSON object, before fail reports
        // it.
        if (json) std::cout << "{\"error\": " << json_string(track.error()) << "}\n";
        return fail(EXIT_IO, track.error());
    }
    const std::vector<Hill> points = track_hills(track.value());
    // along of the last track point is the distance covered over the whole track, in metres.
    const double length = track.value().back().along;
    // times is empty when the track gives no time span; it is then printed as null in JSON or
    // "none" in text.
    const std::optional<TimeSpan> times = track_time_span(track.value());
    if (json) {
        std::cout << "{\"points\": " << points.size()
                  << ", \"first\": " << json_point(points.front())
                  << ", \"last\": " << json_point(points.back())
                  << ", \"length_m\": " << json_number(length) << ", \"times\": "
                  << (times ? fmt::format("[{}, {}]", json_string(format_date_time(times->first)),
                                          json_string(format_date_time(times->last)))
                            : "null")
                  << "}\n";
    } else {
        std::cout << "points " << points.size() << "\nfirst " << text_point(points.front())
                  << "\nlast " << text_point(points.back()) << "\nlength " << fixed(length, 0)
                  << " m\ntimes "
                  << (times ? format_date_time(times->first) + " to " +
                                  format_date_time(times->last) + " UTC"
                            : "none")
                  << "\n";
    }
    return 0;
}

static constexpr Option GPX_OPTIONS[] = {
    {"json", "", "one JSON object on standard output (an error too)"},
};

const Command GPX = {
    .name = "gpx",
    .summary = "the track points a GPX file gives after reading and thinning, its length and times",
    .operands = "FILE",
    .min_operands = 1,
    .max_operands = 1,
    .options = GPX_OPTIONS,
    .run = run_gpx,
};

} // namespace tarnik::cli
