#pragma once
// The page URL's parameters: which `file` values are fetched, the name a fetched photo is
// loaded under, and the five view overrides.

#include "interface/logic/state.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnik {

inline constexpr const char* FILE_PARAM_REJECTED =
    "?file= must be a path on this host or an http(s) URL";

// A `file` value is fetched when it is not empty and, if it contains ":/", begins with
// "http://" or "https://" (case-sensitive: other schemes and drive letters are refused).
bool file_param_accepted(std::string_view value);

// The part of a URL or path after its last "/", or the whole text when it has none.
std::string file_name_from_url(std::string_view url);

// Looks up one URL parameter by name; nothing when it is absent.
using UrlLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Reads az, pitch, roll, focal and vis in this order, each with parse_decimal; an absent or
// unparsable one stays absent.
Overrides read_overrides(const UrlLookup& lookup);

} // namespace tarnik
