#pragma once
// A persistent, bounded cache of what came from one source on the network: the bytes in a named
// browser cache (Cache Storage, apart from any cache of the page's own files), their book (sizes,
// last use) in local storage. Least recently used items go first when the limit is reached.
// Without Cache Storage (a page not served over https or from localhost) nothing is kept.

#include "core/hill.hpp"
#include "core/result.hpp"
#include "interface/logic/online_source.hpp"

#include <emscripten/val.h>

#include <functional>
#include <optional>
#include <string>

namespace tarnik::web {

class OnlineCache {
  public:
    OnlineCache(std::string cache_name, std::string book_key,
                std::uint64_t limit = DEFAULT_CACHE_LIMIT);

    // The bytes kept for `url`, or nothing (not kept, or unreadable).
    void get(const std::string& url, std::function<void(std::optional<Bytes>)> done);
    // Keeps `bytes` for `url`, dropping the least recently used items beyond the limit.
    void put(const std::string& url, const Bytes& bytes);
    // Drops one item (it came back broken).
    void drop(const std::string& url);
    // Drops everything, then continues.
    void clear(std::function<void()> done);
    // Bytes held.
    std::uint64_t bytes() const { return cache_total(book_); }

  private:
    void save_book();
    // Runs `use` with the opened cache; nothing when there is none.
    void with_cache(std::function<void(std::optional<emscripten::val>)> use);

    std::string name_;
    std::string book_key_;
    std::uint64_t limit_;
    CacheBook book_;
};

} // namespace tarnik::web
