/*
 * Implements the cache over two stores kept in step: the book, a CacheBook read once from keyed
 * storage by the constructor and written back after every change to it, and the named Cache
 * Storage bucket that holds the bytes. Each method changes the book at once, then does its Cache
 * Storage work later through with_cache, which opens the bucket or reports that there is none. get
 * consults the book before the bucket. put lets the book choose what to evict. clear resets the
 * book before deleting the whole bucket.
 */
#include "interface/browser/online_cache.hpp"

#include "interface/browser/bridge.hpp"
#include "interface/browser/js.hpp"

#include <algorithm>

namespace tarnik::web {

// The book is read from the text stored under book_key; when nothing is stored, read_cache_book is
// given an empty text.
OnlineCache::OnlineCache(std::string cache_name, std::string book_key, std::uint64_t limit)
    : name_(std::move(cache_name)), book_key_(std::move(book_key)), limit_(limit),
      book_(read_cache_book(keyed_storage().get(book_key_).value_or(""))) {}

void OnlineCache::with_cache(std::function<void(std::optional<val>)> use) {
    JsOutcome caches = try_get(val::global("window"), "caches");
    // window.caches is missing on pages that are not served securely; every failure before the
    // open still calls use, with nothing.
    if (!caches.ok || caches.value.isUndefined() || caches.value.isNull()) return use(std::nullopt);
    JsOutcome opened = try_call(caches.value, "open", {val(name_)});
    if (!opened.ok) return use(std::nullopt);
    // A rejected open also reaches use as nothing.
    when_settled(opened.value, [use = std::move(use)](JsOutcome cache) {
        use(cache.ok ? std::optional<val>(cache.value) : std::nullopt);
    });
}

void OnlineCache::get(const std::string& url, std::function<void(std::optional<Bytes>)> done) {
    // A url the book does not list is a miss, and Cache Storage is not asked.
    if (!cache_use(book_, url)) return done(std::nullopt);
    // Saved before the asynchronous lookup, since cache_use may have changed the book.
    save_book();
    with_cache([this, url, done = std::move(done)](std::optional<val> cache) {
        // Without a bucket, matched is a failed outcome, so done receives nothing.
        JsOutcome matched =
            cache ? try_call(*cache, "match", {val(url)}) : JsOutcome{false, val::undefined()};
        if (!matched.ok) return done(std::nullopt);
        when_settled(matched.value, [this, url, done](JsOutcome response) {
            // Cache.match resolves to undefined when nothing is stored for the url.
            if (!response.ok || response.value.isUndefined()) {
                // The book was wrong about it: forget it, so that it is fetched again.
                cache_forget(book_, url);
                save_book();
                return done(std::nullopt);
            }
            // A body that cannot be read is a miss, but its book entry stays.
            read_bytes(response.value, [done](Result<Bytes> bytes) {
                done(bytes ? std::optional<Bytes>(std::move(bytes.value())) : std::nullopt);
            });
        });
    });
}

void OnlineCache::put(const std::string& url, const Bytes& bytes) {
    // cache_add records url and returns the urls to delete so that the total stays within limit_;
    // the list can name url itself.
    std::vector<std::string> dropped = cache_add(book_, url, bytes.size(), limit_);
    save_book();
    // A copy in JavaScript's memory, independent of the module's.
    val copy =
        val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
    // The lambda runs after put has returned, so it holds the JavaScript copy and not the caller's
    // bytes.
    with_cache([url, copy, dropped = std::move(dropped)](std::optional<val> cache) {
        if (!cache) return;
        // The deletions' promises are not awaited.
        for (const std::string& old : dropped)
            try_call(*cache, "delete", {val(old)});
        // When the book evicted the new item itself, nothing is written, so the bucket gets no
        // bytes that the book does not list.
        if (std::find(dropped.begin(), dropped.end(), url) != dropped.end()) return;
        JsOutcome response = try_new(val::global("Response"), {copy});
        // A failed put is not reported; the book still lists the url, and a later get finds no
        // response and forgets it.
        if (response.ok) try_call(*cache, "put", {val(url), response.value});
    });
}

// The book forgets the url at once; the bucket entry is deleted later.
void OnlineCache::drop(const std::string& url) {
    cache_forget(book_, url);
    save_book();
    with_cache([url](std::optional<val> cache) {
        if (cache) try_call(*cache, "delete", {val(url)});
    });
}

void OnlineCache::clear(std::function<void()> done) {
    book_ = CacheBook{};
    // The book is emptied and saved even when there is no Cache Storage to delete from.
    save_book();
    JsOutcome caches = try_get(val::global("window"), "caches");
    if (!caches.ok || caches.value.isUndefined() || caches.value.isNull()) return done();
    JsOutcome deleted = try_call(caches.value, "delete", {val(name_)});
    if (!deleted.ok) return done();
    // done runs once the deletion settles, whether it succeeded or failed.
    when_settled(deleted.value, [done = std::move(done)](JsOutcome) { done(); });
}

void OnlineCache::save_book() {
    // The whole book is written as one text under book_key_.
    keyed_storage().set(book_key_, cache_book_text(book_));
}

} // namespace tarnik::web
