#include "interface/logic/url_params.hpp"

#include "core/numbers.hpp"

#include <cctype>
#include <cmath>

namespace tarnik {

bool file_param_accepted(std::string_view value) {
    if (value.empty()) return false;
    if (value.find(":/") == std::string_view::npos) return true;
    return value.starts_with("http://") || value.starts_with("https://");
}

std::string file_name_from_url(std::string_view url) {
    std::size_t slash = url.rfind('/');
    return std::string(slash == std::string_view::npos ? url : url.substr(slash + 1));
}

std::optional<double> parse_url_number(std::string_view text) {
    // The decimal grammar has no words: "inf" and "nan" are refused before parsing, and an
    // overflow to infinity is refused after it.
    std::string_view body = text;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    if (body.empty() || std::isalpha(static_cast<unsigned char>(body[0]))) return std::nullopt;
    std::optional<double> value = parse_f64(text);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

Overrides read_overrides(const UrlLookup& lookup) {
    auto number = [&](std::string_view name) -> std::optional<double> {
        std::optional<std::string> text = lookup(name);
        return text ? parse_url_number(*text) : std::nullopt;
    };
    Overrides overrides;
    overrides.az = number("az");
    overrides.pitch = number("pitch");
    overrides.roll = number("roll");
    overrides.focal = number("focal");
    overrides.vis = number("vis");
    return overrides;
}

} // namespace tarnik
