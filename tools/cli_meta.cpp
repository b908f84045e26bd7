// tarnik-cli meta PHOTO [--apply WIDTHxHEIGHT] [--json]: the metadata a photo supplies and,
// with --apply, the view it gives a panorama for that photo size.

#include "tools/cli.hpp"

#include "core/metadata.hpp"
#include "core/numbers.hpp"

#include <charconv>
#include <cmath>
#include <iostream>
#include <utility>
#include <vector>

namespace tarnik::cli {

namespace {

// from_chars stops at the first non-digit, so the end check rejects trailing text such as "12px".
// The empty check rejects "". A value above 4294967295 gives an error code and fails too.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Splits at the first 'x': "6000x4000" gives (6000, 4000). "6000x" and "x4000" fail because one
// side is empty, and "6x4x2" fails because "4x2" has trailing text.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_size(std::string_view text) {
    auto x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    auto width = parse_u32(text.substr(0, x));
    auto height = parse_u32(text.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return std::pair{*width, *height};
}

// A named value already rendered both ways: as text for the line output and as JSON.
struct Field {
    std::string name;
    std::string text;
    std::string json;
};

Field number(std::string name, double value) {
    // NaN marks an unset value: the text shows "unset", while the JSON gets whatever json_number
    // writes for NaN.
    return {std::move(name), std::isnan(value) ? "unset" : shortest(value), json_number(value)};
}

Field text(std::string name, const std::optional<std::string>& value) {
    return {std::move(name), value ? *value : "absent", value ? json_string(*value) : "null"};
}

Field flag(std::string name, bool value) {
    return {std::move(name), value ? "true" : "false", value ? "true" : "false"};
}

std::string json_object(const std::vector<Field>& fields) {
    std::string out = "{";
    for (const Field& field : fields) {
        // out.size() > 1 holds once the first field is in, so commas go only between fields.
        if (out.size() > 1) out += ", ";
        out += json_string(field.name) + ": " + field.json;
    }
    return out + "}";
}

} // namespace

static int run_meta(const Args& args) {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    if (auto apply = text_option(args, "apply")) {
        size = parse_size(*apply);
        if (!size)
            return usage_error(*args.command,
                               "--apply expects WIDTHxHEIGHT in pixels, got '" + *apply + "'");
    }
    auto bytes = read_file(args.operands[0]);
    if (!bytes) return fail(EXIT_IO, bytes.error());

    ImageMetaData meta;
    load_image_from_bytes(meta, bytes.value());
    // These values are printed as the metadata holds them. The view below turns its angles from
    // radians into degrees.
    std::vector<Field> fields = {
        number("longitude", meta.longitude),
        number("latitude", meta.latitude),
        number("height", meta.height),
        number("direction", meta.direction),
        number("nick", meta.nick),
        number("tilt", meta.tilt),
        number("k0", meta.k0),
        number("k1", meta.k1),
        number("x0", meta.x0),
        number("focal_length", meta.focal_length),
        number("focal_length_35mm", meta.focal_length_35mm),
        {"projection_type", std::to_string(meta.projection_type),
         std::to_string(meta.projection_type)},
        text("make", meta.make),
        text("model", meta.model),
        flag("from_comment", meta.from_comment),
    };
    std::vector<Field> view;
    if (size) {
        Panorama panorama;
        // apply_image_metadata fills the panorama's view parameters and viewpoint for a photo of
        // width × height pixels. Its bool is shown as the view's result field.
        bool complete = apply_image_metadata(panorama, meta, size->first, size->second);
        const ViewParams& p = panorama.params;
        // The projection is reduced to 1 for cylindrical and 0 for any other type.
        int type = panorama.projection_type == ProjectionType::Cylindrical ? 1 : 0;
        view = {
            number("c_view", p.c_view / RAD_PER_DEG),
            number("scale", p.scale),
            number("c_pitch", p.c_pitch / RAD_PER_DEG),
            number("c_roll", p.c_roll / RAD_PER_DEG),
            number("k0", p.k0),
            number("k1", p.k1),
            number("x0", p.x0),
            number("latitude", panorama.view_lat / RAD_PER_DEG),
            number("longitude", panorama.view_lon / RAD_PER_DEG),
            number("height", panorama.view_height),
            {"projection_type", std::to_string(type), std::to_string(type)},
            flag("result", complete),
        };
    }

    if (has_switch(args, "json")) {
        std::string out = json_object(fields);
        // The view object is inserted before the closing brace, which nests it: {"longitude": ...,
        // "view": {...}}.
        if (size) out.insert(out.size() - 1, ", \"view\": " + json_object(view));
        std::cout << out << "\n";
        return 0;
    }
    for (const Field& field : fields)
        std::cout << field.name << ": " << field.text << "\n";
    // view stays empty without --apply, so this prints nothing then.
    for (const Field& field : view)
        std::cout << "view " << field.name << ": " << field.text << "\n";
    return 0;
}

static constexpr Option META_OPTIONS[] = {
    {"apply", "WIDTHxHEIGHT", "also the view the metadata gives a photo of that size in pixels"},
    {"json", "", "one JSON object on standard output"},
};

const Command META = {
    .name = "meta",
    .summary = "the view comment and EXIF fields a photo supplies",
    .operands = "PHOTO",
    .min_operands = 1,
    .max_operands = 1,
    .options = META_OPTIONS,
    .run = run_meta,
};

} // namespace tarnik::cli
