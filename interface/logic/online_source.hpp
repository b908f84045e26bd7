#pragma once
// A source of data on the network (terrain tiles, peak lists) that the page fetches from only
// after the user agreed: its address as a setting, the origin that address names and whether the
// page's security policy lets the page connect there, the remembered "fetch automatically"
// switch, and a bounded cache of what came from it, least recently used out first. Nothing here
// fetches or stores by itself: the browser layer does, through the functions given to it.

#include "core/result.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// Text entries of a store that outlives the page (the browser's local storage). `get` gives
// nothing for an absent entry and for storage that cannot be read; `set` replaces one entry.
struct KeyedStorage {
    std::function<std::optional<std::string>(std::string_view key)> get;
    std::function<Status(std::string_view key, const std::string& text)> set;
};

// What became of one fetch from a source.
enum class FetchProblem {
    none,
    offline,     // no answer at all: no network, no server, or the server refused the page
    interrupted, // the answer broke off
    timeout,
    not_found, // 404 or 410: the source has no such item
    http,      // any other status that is not success
    web_page,  // a web page came instead of the data
    damaged,   // the data does not read
    blocked,   // the page's security policy does not allow the source's origin
    too_large, // the answer is larger than the fetch allows
};

// Where an http(s) address points: "https://example.org:8443" and "example.org:8443" (the
// default port left out, the scheme and host in lower case). Other addresses fail with a
// sentence.
struct UrlOrigin {
    std::string origin;
    std::string host;
};
Result<UrlOrigin> url_origin(std::string_view url);

// The sources a content security policy lets the page connect to: its connect-src directive, or
// default-src when it has none. Empty when the policy says nothing of either (anything goes).
std::optional<std::vector<std::string>> connect_sources(std::string_view policy);

// Whether a page at `page_origin` whose policy is `policy` may fetch from `origin`: 'self', the
// origin itself, its scheme ("https:"), "*" or a host wildcard ("https://*.example.org") allow
// it; 'none' and anything else do not.
bool policy_allows(std::string_view policy, std::string_view page_origin, std::string_view origin);

// A source as the user set it up: its address template (empty: the built-in default) and whether
// it is fetched from for every new view without asking.
struct SourceSetting {
    std::string address;
    bool automatic = false;
};

// The storage entries of one source: "<key>" holds the address, "<key>-auto" "1" when automatic.
SourceSetting load_source_setting(const KeyedStorage& storage, std::string_view key);
Status save_source_setting(const KeyedStorage& storage, std::string_view key,
                           const SourceSetting& setting);

// The address in effect: the page URL's parameter, else the stored one, else the default.
std::string source_in_effect(const std::optional<std::string>& url_parameter,
                             const SourceSetting& setting, std::string_view default_address);

// The bounded cache's book: which items (by key, the address they came from) it holds, their
// sizes and their last use. The items themselves live in the browser's cache.
struct CacheBook {
    struct Item {
        std::string key;
        std::uint64_t bytes = 0;
        std::uint64_t last_use = 0;
    };
    std::vector<Item> items;
    std::uint64_t clock = 0;
};

inline constexpr std::uint64_t DEFAULT_CACHE_LIMIT = std::uint64_t{1} << 30; // 1 GiB

// Bytes of all items held.
std::uint64_t cache_total(const CacheBook& book);

// Whether the book holds `key`; marks it as just used when it does.
bool cache_use(CacheBook& book, std::string_view key);

// Records an item (replacing one of the same key) and returns the keys to drop from the cache so
// that the total stays within `limit`, least recently used first. An item larger than `limit`
// is not recorded: its own key is returned.
std::vector<std::string> cache_add(CacheBook& book, std::string key, std::uint64_t bytes,
                                   std::uint64_t limit);

// Forgets one item (it was found missing or broken in the cache).
void cache_forget(CacheBook& book, std::string_view key);

// The book as stored text and back. Lines that do not read are skipped: a damaged book costs
// fetches again, never the page.
std::string cache_book_text(const CacheBook& book);
CacheBook read_cache_book(std::string_view text);

// "12 MB": whole megabytes (10^6 bytes), "0.4 MB" below ten.
std::string megabytes(std::uint64_t bytes);

} // namespace tarnik
