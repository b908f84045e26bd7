#include "interface/logic/url_params.hpp"

#include "core/numbers.hpp"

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

Overrides read_overrides(const UrlLookup& lookup) {
    auto number = [&](std::string_view name) -> std::optional<double> {
        std::optional<std::string> text = lookup(name);
        return text ? parse_decimal(*text) : std::nullopt;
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
