#pragma once
// The page's security policy as the desktop window serves it. A page file's policy element cannot
// be widened once the page runs, but the window serves the page itself: a page that asks for a
// source on the network through a URL parameter (`?terrain=https://host/{cell}.hgt`,
// `?peaks=https://host/api/interpreter`) is served with exactly that source's origin added to the
// connect-src of its policy, and nothing else. It is served without the preloads it names for
// browsers.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnik {

// The URL parameters that name sources on the network.
inline constexpr std::string_view SOURCE_PARAMS[] = {"terrain", "peaks"};

// The origin of an http(s) address, "https://host" or "http://host:port" in lower case; nothing
// for any other address, or one whose host holds anything but letters, digits, dots, hyphens
// (or an IPv6 literal in brackets).
std::optional<std::string> http_origin(std::string_view address);

// The value of the parameter `name` in a URL's query (without its "?"), percent-decoded.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// `html` with the connect-src of its policy element widened by the origin of each parameter of
// `params` that `query` holds and that names an http(s) address. Other pages come back unchanged.
std::string page_allowing_sources(std::string html, std::string_view query,
                                  std::span<const std::string_view> params = SOURCE_PARAMS);

// `html` without its preload and modulepreload link elements (and the line break after each).
// The web view does not hand a preloaded answer from our scheme to the fetch or import that asks
// for it, so each preloaded file would be served, sent to the page and read twice.
std::string page_without_preloads(std::string html);

} // namespace tarnik
