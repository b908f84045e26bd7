// tarnik-cli skyline PHOTO [--json]: where the sky ends in each column of a photo, in the
// upright photo's full-resolution pixels.

#include "tools/cli.hpp"

#include "core/numbers.hpp"
#include "core/skyline.hpp"
#include "tools/photo_pixels.hpp"

#include <cmath>
#include <iostream>
#include <string>

namespace tarnik::cli {

namespace {

// The skyline's row at each of the full photo's columns: between the middles of two reduced
// columns that both have a row, along the line between them; elsewhere the row of the column
// that holds it, or nothing.
std::vector<double> full_rows(const PhotoSkyline& skyline) {
    std::vector<double> rows(skyline.photo_width, std::nan(""));
    for (std::uint32_t x = 0; x < skyline.photo_width; ++x) {
        const double at = (x + 0.5) / skyline.column_width - 0.5; // in reduced columns
        const std::size_t own = skyline.column_of(x + 0.5);
        double row = skyline.rows[own];
        if (at >= 0 && at < skyline.columns - 1) {
            const std::size_t left = std::size_t(at);
            const double a = skyline.rows[left], b = skyline.rows[left + 1];
            if (std::isfinite(a) && std::isfinite(b)) row = a + (b - a) * (at - double(left));
        }
        rows[x] = row;
    }
    return rows;
}

// Rows to a tenth of a pixel: finer than the search's own precision.
double tenths(double row) {
    return std::round(row * 10) / 10;
}

} // namespace

static int run_skyline(const Args& args) {
    const std::string& path = args.operands[0];
    auto bytes = read_file(path);
    if (!bytes) return fail(EXIT_IO, bytes.error());
    auto pixels = decode_photo(bytes.value(), REDUCED_SIDE);
    if (!pixels) return fail(EXIT_IO, path + ": " + pixels.error());
    const PhotoPixels& photo = pixels.value();
    auto skyline = find_skyline(PixelView{photo.rgb.data(), photo.width, photo.height, 3, 0},
                                photo.full_width, photo.full_height);
    if (!skyline) return fail(EXIT_IO, path + ": " + skyline.error());
    const std::vector<double> rows = full_rows(skyline.value());

    std::string out;
    if (has_switch(args, "json")) {
        out = "{\"width\": " + std::to_string(photo.full_width) +
              ", \"height_px\": " + std::to_string(photo.full_height) + ", \"rows\": [";
        for (std::size_t x = 0; x < rows.size(); ++x) {
            if (x) out += ", ";
            out += json_number(tenths(rows[x]));
        }
        out += "]}\n";
    } else {
        for (std::size_t x = 0; x < rows.size(); ++x)
            out += std::to_string(x) + " " +
                   (std::isnan(rows[x]) ? std::string("-") : shortest(tenths(rows[x]))) + "\n";
    }
    std::cout << out;
    return 0;
}

static constexpr Option SKYLINE_OPTIONS[] = {
    {"json", "",
     "one JSON object {\"width\", \"height_px\", \"rows\"} (a row or null per column) "
     "instead of the text lines \"COLUMN ROW\" (\"-\" where no row is trusted)"},
};

const Command SKYLINE = {
    .name = "skyline",
    .summary = "where the sky ends in each column of a JPEG photo, in rows from the top",
    .operands = "PHOTO",
    .min_operands = 1,
    .max_operands = 1,
    .options = SKYLINE_OPTIONS,
    .run = run_skyline,
};

} // namespace tarnik::cli
