#pragma once
// The page URL's parameters: which `file` values are fetched, the name a fetched photo is
// loaded under, the view overrides, and the link that carries a view.

#include "core/panorama.hpp"
#include "interface/logic/page_state.hpp"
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

// Reads az, pitch, roll, focal, vis, then lat, lon, height, proj, k0, k1 and x0, each with
// parse_decimal; an absent or unparsable one stays absent.
Overrides read_overrides(const UrlLookup& lookup);

// `text` with every byte but the unreserved ones (letters, digits, "-._~") and "/" written as
// %XX, for a query value.
std::string percent_encode(std::string_view text);

// The query ("file=…&lat=…&…", no "?") of a link to the current view: `file` when the photo came
// from an address, then the viewpoint, the camera (az, pitch, roll, focal on the photo's longer
// side), the projection, the distortion and the visibility, each with the shortest digits that
// read back to the same number. read_overrides reads them back; a page opening the same photo
// with them shows the same view.
std::string view_link_query(const PageState& state, const Panorama& panorama);

} // namespace tarnik
