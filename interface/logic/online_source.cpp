/*
 * Turns an http(s) address into its origin, checks an origin against a content security policy's
 * connect-src list (default-src standing in when connect-src is absent), keeps a source's address
 * and automatic switch in keyed storage, and keeps the book of a size-bounded cache. policy_allows
 * goes through connect_sources and then source_matches. source_matches passes host sources through
 * url_origin, so both sides are compared in the same form. The cache functions only edit the
 * CacheBook and its logical clock. cache_add returns the keys the caller must drop from the real
 * cache, and the book survives visits as text through cache_book_text and read_cache_book.
 */
#include "interface/logic/online_source.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <cctype>

namespace tarnik {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    // substr stops at the text's end, so a prefix longer than the text fails to match instead of
    // throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// The words of a policy directive's value, split at ASCII white space.
std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::size_t j = i;
        while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j])))
            ++j;
        // Only white space that runs to the end leaves an empty run here, and it is skipped, so no
        // word is ever empty.
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// Whether one source expression of a policy matches `origin` (already in url_origin's form).
bool source_matches(std::string_view source, std::string_view page_origin,
                    std::string_view origin) {
    const std::string s = lower(source);
    if (s == "'self'") return origin == page_origin;
    // Here "*" admits only http and https origins.
    if (s == "*") return starts_with(origin, "http://") || starts_with(origin, "https://");
    const std::size_t scheme_end = origin.find("://");
    if (s.back() == ':' && s.find('/') == std::string::npos)
        return s == std::string(origin.substr(0, scheme_end + 1));
    // A host source; without a scheme it stands for the page's own scheme (and https from http).
    std::string full = s.find("://") == std::string::npos
                           ? std::string(page_origin.substr(0, page_origin.find("://") + 3)) + s
                           : s;
    // Trailing slashes are dropped so that a wildcard's suffix ends at the host.
    while (!full.empty() && full.back() == '/')
        full.pop_back();
    // A wildcard host: "https://*.example.org".
    const std::size_t star = full.find("://*.");
    if (star != std::string::npos) {
        const std::string scheme = full.substr(0, star + 3);
        const std::string suffix = full.substr(star + 4);
        return starts_with(origin, scheme) && origin.size() > scheme.size() + suffix.size() &&
               origin.substr(origin.size() - suffix.size()) == suffix;
    }
    // The source goes through url_origin so that a default port and letter case do not prevent a
    // match. A source that does not parse, such as 'none' (its quotes fail the host check),
    // matches nothing.
    const Result<UrlOrigin> parsed = url_origin(full);
    return parsed && parsed.value().origin == origin;
}

} // namespace

Result<UrlOrigin> url_origin(std::string_view url) {
    const std::string text = lower(trim(url));
    std::string scheme;
    if (starts_with(text, "https://"))
        scheme = "https";
    else if (starts_with(text, "http://"))
        scheme = "http";
    else
        return Error{"the address must begin with http:// or https://"};
    const std::size_t from = scheme.size() + 3;
    // The host ends at the first '/', '?' or '#' after the scheme, or at the end of the text.
    const std::size_t end = std::min(text.find_first_of("/?#", from), text.size());
    std::string host = text.substr(from, end - from);
    if (host.find('@') != std::string::npos)
        return Error{"the address may not hold a user name or password"};
    // A host that starts with ':' has a port but no name.
    if (host.empty() || host.find_first_of(" {}\\<>\"'") != std::string::npos ||
        host.front() == ':')
        return Error{"the address names no host"};
    const std::string default_port = scheme == "https" ? ":443" : ":80";
    // The default port is cut only when something comes before it: "example.org:443" over https
    // gives "example.org", while ":4430" stays.
    if (host.size() > default_port.size() &&
        host.substr(host.size() - default_port.size()) == default_port)
        host.resize(host.size() - default_port.size());
    return UrlOrigin{scheme + "://" + host, host};
}

std::optional<std::vector<std::string>> connect_sources(std::string_view policy) {
    std::optional<std::vector<std::string>> fallback;
    std::size_t at = 0;
    // The loop test uses <= so that the text after the last ';', or a policy with no ';', is still
    // read. Setting at past the end stops the loop.
    while (at <= policy.size()) {
        const std::size_t end = std::min(policy.find(';', at), policy.size());
        std::vector<std::string> directive = words(policy.substr(at, end - at));
        at = end + 1;
        if (directive.empty()) continue;
        const std::string name = lower(directive.front());
        directive.erase(directive.begin());
        // The first connect-src wins at once. Only the first default-src is kept, as the fallback.
        if (name == "connect-src") return directive;
        if (name == "default-src" && !fallback) fallback = std::move(directive);
    }
    return fallback;
}

bool policy_allows(std::string_view policy, std::string_view page_origin, std::string_view origin) {
    const auto sources = connect_sources(policy);
    // When the policy has neither directive, nothing is restricted.
    if (!sources) return true;
    return std::any_of(sources->begin(), sources->end(), [&](const std::string& source) {
        return source_matches(source, page_origin, origin);
    });
}

SourceSetting load_source_setting(const KeyedStorage& storage, std::string_view key) {
    // Absent or unreadable entries give an empty address, which means the default, and a false
    // switch.
    const std::string auto_key = std::string(key) + "-auto";
    return SourceSetting{std::string(trim(storage.get(key).value_or(""))),
                         storage.get(auto_key).value_or("") == "1"};
}

Status save_source_setting(const KeyedStorage& storage, std::string_view key,
                           const SourceSetting& setting) {
    // The switch is written only after the address was saved. On failure, the first error is
    // returned.
    if (Status saved = storage.set(key, setting.address); !saved) return saved;
    return storage.set(std::string(key) + "-auto", setting.automatic ? "1" : "0");
}

std::string source_in_effect(const std::optional<std::string>& url_parameter,
                             const SourceSetting& setting, std::string_view default_address) {
    // A blank parameter counts as absent. The stored address was already trimmed when it was
    // loaded.
    if (url_parameter && !trim(*url_parameter).empty()) return std::string(trim(*url_parameter));
    if (!setting.address.empty()) return setting.address;
    return std::string(default_address);
}

std::uint64_t cache_total(const CacheBook& book) {
    std::uint64_t total = 0;
    for (const CacheBook::Item& item : book.items)
        total += item.bytes;
    return total;
}

bool cache_use(CacheBook& book, std::string_view key) {
    for (CacheBook::Item& item : book.items) {
        if (item.key == key) {
            // The clock is raised before it is stamped, so each use is later than every stamp
            // before it.
            item.last_use = ++book.clock;
            return true;
        }
    }
    return false;
}

std::vector<std::string> cache_add(CacheBook& book, std::string key, std::uint64_t bytes,
                                   std::uint64_t limit) {
    // The old entry of the same key goes first, so its bytes do not count twice and the key is
    // held at most once.
    cache_forget(book, key);
    // The old entry is already forgotten, so returning the key tells the caller to drop it from
    // the real cache too.
    if (bytes > limit) return {std::move(key)};
    std::vector<std::string> dropped;
    std::uint64_t total = cache_total(book);
    // Least recently used items are evicted until the new item fits. Example: limit 100, with a
    // (60 bytes, use 1) and b (30, use 2). Adding 40 gives 130, so a is dropped; 70 fits, and the
    // result is {a}.
    while (total + bytes > limit && !book.items.empty()) {
        auto oldest = std::min_element(book.items.begin(), book.items.end(),
                                       [](const CacheBook::Item& a, const CacheBook::Item& b) {
                                           return a.last_use < b.last_use;
                                       });
        total -= oldest->bytes;
        dropped.push_back(std::move(oldest->key));
        book.items.erase(oldest);
    }
    book.items.push_back(CacheBook::Item{std::move(key), bytes, ++book.clock});
    return dropped;
}

void cache_forget(CacheBook& book, std::string_view key) {
    std::erase_if(book.items, [&](const CacheBook::Item& item) { return item.key == key; });
}

std::string cache_book_text(const CacheBook& book) {
    std::string text;
    for (const CacheBook::Item& item : book.items)
        text += std::to_string(item.last_use) + " " + std::to_string(item.bytes) + " " + item.key +
                "\n";
    return text;
}

CacheBook read_cache_book(std::string_view text) {
    CacheBook book;
    auto number = [](std::string_view digits, std::uint64_t& out) {
        // At most 19 digits keeps the value below 10^19, under the uint64 limit, so the sum cannot
        // overflow.
        if (digits.empty() || digits.size() > 19) return false;
        out = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return false;
            out = out * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return true;
    };
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t a = line.find(' ');
        const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
        CacheBook::Item item;
        // A line needs two numbers and a non-empty key after the second space. Otherwise it is
        // skipped.
        if (b == std::string_view::npos || !number(line.substr(0, a), item.last_use) ||
            !number(line.substr(a + 1, b - a - 1), item.bytes) || b + 1 >= line.size())
            continue;
        item.key = std::string(line.substr(b + 1));
        // A later line with the same key replaces an earlier one.
        cache_forget(book, item.key);
        // The clock resumes at the largest stamp read, so new uses are stamped later than every
        // stored item.
        book.clock = std::max(book.clock, item.last_use);
        book.items.push_back(std::move(item));
    }
    return book;
}

std::string megabytes(std::uint64_t bytes) {
    const double mb = static_cast<double>(bytes) / 1e6;
    // One decimal is shown below 10 MB, except for zero: 400000 bytes gives "0.4 MB".
    return fixed(mb, mb < 10 && bytes > 0 ? 1 : 0) + " MB";
}

} // namespace tarnik
