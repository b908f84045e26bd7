/*
 * Rewrites the page's HTML as the desktop window serves it. For page_allowing_sources, each named
 * query parameter is looked up and percent-decoded, reduced to an http or https origin, and every
 * origin found is appended to the connect-src directive of the page's Content-Security-Policy meta
 * element. page_without_preloads drops preload and modulepreload link elements. Both take the HTML
 * by value and return it unchanged when nothing matches.
 */
#include "desktop/page_policy.hpp"

#include <cctype>

namespace tarnik {

namespace {

// Returns -1 for a non-hex character, so a malformed escape is rejected.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes form-style: '+' becomes a space and "%41" becomes 'A'. A '%' without two hex digits
// after it, as in "a%2", is kept literally.
std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool host_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

} // namespace

std::optional<std::string> http_origin(std::string_view address) {
    std::string text;
    for (char c : address)
        text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string scheme;
    if (text.rfind("https://", 0) == 0)
        scheme = "https";
    else if (text.rfind("http://", 0) == 0)
        scheme = "http";
    else
        return std::nullopt;
    const std::size_t from = scheme.size() + 3;
    const std::size_t end = std::min(text.find_first_of("/?#", from), text.size());
    std::string authority = text.substr(from, end - from);
    std::size_t host_end = authority.size();
    // A bracketed host may hold only hex digits and colons. host_end moves past the ']' so the
    // port check starts after it.
    if (!authority.empty() && authority.front() == '[') {
        host_end = authority.find(']');
        if (host_end == std::string::npos) return std::nullopt;
        for (std::size_t i = 1; i < host_end; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(authority[i])) && authority[i] != ':')
                return std::nullopt;
        ++host_end;
    } else {
        host_end = std::min(authority.find(':'), authority.size());
        if (host_end == 0) return std::nullopt;
        for (std::size_t i = 0; i < host_end; ++i)
            if (!host_char(authority[i])) return std::nullopt;
    }
    std::string port;
    if (host_end < authority.size()) {
        if (authority[host_end] != ':') return std::nullopt;
        port = authority.substr(host_end + 1);
        // The five-digit limit keeps stoi in range. "99999" passes it and is then refused as above
        // 65535.
        if (port.empty() || port.size() > 5) return std::nullopt;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        if (std::stoi(port) > 65535) return std::nullopt;
        if (port == (scheme == "https" ? "443" : "80")) port.clear();
    }
    std::string origin = scheme + "://" + authority.substr(0, host_end);
    if (!port.empty()) origin += ":" + port;
    return origin;
}

// at may reach query.size(), so an empty query or a trailing '&' still yields one empty pair.
// Names are compared after decoding, the first match wins, and a name without '=' gives an empty
// string.
std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    std::size_t at = 0;
    while (at <= query.size()) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string_view pair = query.substr(at, end - at);
        at = end + 1;
        const std::size_t eq = std::min(pair.find('='), pair.size());
        if (percent_decoded(pair.substr(0, eq)) != name) continue;
        return eq < pair.size() ? percent_decoded(pair.substr(eq + 1)) : std::string();
    }
    return std::nullopt;
}

std::string page_allowing_sources(std::string html, std::string_view query,
                                  std::span<const std::string_view> params) {
    std::string added;
    for (std::string_view name : params) {
        const std::optional<std::string> value = query_value(query, name);
        const std::optional<std::string> origin = value ? http_origin(*value) : std::nullopt;
        if (origin) added += " " + *origin;
    }
    const std::size_t policy = html.find("http-equiv=\"Content-Security-Policy\"");
    if (added.empty() || policy == std::string::npos) return html;
    const std::size_t directive = html.find("connect-src", policy);
    const std::size_t element_end = html.find('>', policy);
    if (directive == std::string::npos || directive > element_end) return html;
    const std::size_t directive_end = html.find_first_of(";\"", directive);
    html.insert(directive_end, added);
    return html;
}

std::string page_without_preloads(std::string html) {
    std::size_t at = 0;
    while ((at = html.find("<link", at)) != std::string::npos) {
        std::size_t end = html.find('>', at);
        if (end == std::string::npos) break;
        const std::string_view element = std::string_view(html).substr(at, end + 1 - at);
        if (element.find(" rel=\"preload\"") == std::string_view::npos &&
            element.find(" rel=\"modulepreload\"") == std::string_view::npos) {
            at = end + 1;
            continue;
        }
        // One newline after the element goes with it, so no blank line is left. at stays put
        // because the following text moves into place.
        if (end + 1 < html.size() && html[end + 1] == '\n') ++end;
        html.erase(at, end + 1 - at);
    }
    return html;
}

} // namespace tarnik
