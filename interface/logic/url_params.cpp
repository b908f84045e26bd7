/*
 * Reads and writes the query parameters of a view link. read_overrides takes each named number
 * through a lookup, leaving absent or unparsable ones empty. view_link_query writes the image URL
 * and the panorama's current view in the same names and units: degrees, metres, 35 mm focal length
 * and the visibility slider value. file_param_accepted limits which file values are taken, and
 * file_name_from_url gives the part after the last slash.
 */
#include "interface/logic/url_params.hpp"

#include "core/numbers.hpp"
#include "core/projection.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace tarnik {

bool file_param_accepted(std::string_view value) {
    if (value.empty()) return false;
    // A value without ":/" is taken as a plain path; one with a scheme must be http or https.
    if (value.find(":/") == std::string_view::npos) return true;
    return value.starts_with("http://") || value.starts_with("https://");
}

std::string file_name_from_url(std::string_view url) {
    std::size_t slash = url.rfind('/');
    // With no slash the whole text is the name; a trailing slash gives an empty name.
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

Overrides read_overrides(const UrlLookup& lookup) {
    auto number = [&](std::string_view name) -> std::optional<double> {
        std::optional<std::string> text = lookup(name);
        // A missing parameter and one that does not parse both give nullopt.
        return text ? parse_decimal(*text) : std::nullopt;
    };
    Overrides overrides;
    overrides.az = number("az");
    overrides.pitch = number("pitch");
    overrides.roll = number("roll");
    overrides.focal = number("focal");
    overrides.vis = number("vis");
    overrides.lat = number("lat");
    overrides.lon = number("lon");
    overrides.height = number("height");
    overrides.proj = number("proj");
    overrides.k0 = number("k0");
    overrides.k1 = number("k1");
    overrides.x0 = number("x0");
    return overrides;
}

std::string percent_encode(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Unreserved characters and '/' pass through; every other byte is escaped, so a space
        // gives "%20".
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += HEX[byte >> 4];
            out += HEX[byte & 15];
        }
    }
    return out;
}

std::string view_link_query(const PageState& state, const Panorama& panorama) {
    std::string query;
    auto add = [&](std::string_view name, const std::string& value) {
        if (!query.empty()) query += '&';
        query.append(name);
        query += '=';
        query += value;
    };
    auto number = [&](std::string_view name, double value) {
        // Non-finite values are left out of the link rather than written.
        if (std::isfinite(value)) add(name, shortest(value));
    };
    if (state.image_file && !state.image_file->url.empty())
        add("file", percent_encode(state.image_file->url));
    const ViewParams& p = panorama.params;
    number("lat", panorama.view_lat / RAD_PER_DEG);
    number("lon", panorama.view_lon / RAD_PER_DEG);
    number("height", panorama.view_height);
    number("az", p.c_view / RAD_PER_DEG);
    number("pitch", p.c_pitch / RAD_PER_DEG);
    number("roll", p.c_roll / RAD_PER_DEG);
    // The focal length is taken against the larger image side, at least 1 so that no image gives
    // no zero width.
    number("focal", focal_from_scale(p.scale, std::max({state.image_w, state.image_h, 1u})));
    add("proj", panorama.projection_type == ProjectionType::Cylindrical ? "1" : "0");
    number("k0", p.k0);
    number("k1", p.k1);
    number("x0", p.x0);
    // The same visibility formula as the slider, 0.11 − height_dist_ratio.
    number("vis", 0.11 - panorama.height_dist_ratio);
    return query;
}

} // namespace tarnik
