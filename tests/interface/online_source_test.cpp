#include "interface/logic/online_source.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace tarnik;

TEST(OnlineSource, OriginOfAnAddress) {
    struct Case {
        const char* url;
        const char* origin; // empty: fails
        const char* host;
    };
    const Case cases[] = {
        {"https://elevation-tiles-prod.s3.amazonaws.com/skadi/{lat}/{cell}.hgt.gz",
         "https://elevation-tiles-prod.s3.amazonaws.com", "elevation-tiles-prod.s3.amazonaws.com"},
        {"HTTP://127.0.0.1:8123/tiles/{cell}.hgt", "http://127.0.0.1:8123", "127.0.0.1:8123"},
        {"https://Example.org:443/x?{cell}", "https://example.org", "example.org"},
        {"http://example.org:80", "http://example.org", "example.org"},
        {"  https://a.example#frag", "https://a.example", "a.example"},
        {"ftp://example.org/{cell}", "", ""},
        {"file:///tiles/{cell}.hgt", "", ""},
        {"https://user:secret@example.org/{cell}", "", ""},
        {"https:///{cell}", "", ""},
        {"https://{cell}.example.org/", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const Result<UrlOrigin> origin = url_origin(c.url);
        if (*c.origin == 0) {
            EXPECT_FALSE(origin) << c.url;
            continue;
        }
        ASSERT_TRUE(origin) << c.url << ": " << origin.error();
        EXPECT_EQ(origin.value().origin, c.origin);
        EXPECT_EQ(origin.value().host, c.host);
    }
}

TEST(OnlineSource, PolicyAllowsExactlyWhatItLists) {
    const char* page = "http://127.0.0.1:8080";
    const std::string shipped = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
                                "connect-src 'self' blob: data: "
                                "https://elevation-tiles-prod.s3.amazonaws.com; style-src 'self'";
    struct Case {
        std::string policy;
        const char* origin;
        bool allowed;
    };
    const Case cases[] = {
        {shipped, "https://elevation-tiles-prod.s3.amazonaws.com", true},
        {shipped, "http://127.0.0.1:8080", true}, // 'self'
        {shipped, "http://127.0.0.1:9090", false},
        {shipped, "https://s3.amazonaws.com", false},
        {shipped, "http://elevation-tiles-prod.s3.amazonaws.com", false},
        {"default-src 'self' https://tiles.example", "https://tiles.example", true},
        {"default-src 'self'; connect-src 'none'", page, false},
        {"connect-src https:", "https://any.example", true},
        {"connect-src https:", "http://any.example", false},
        {"connect-src *", "https://any.example", true},
        {"connect-src https://*.example.org", "https://tiles.example.org", true},
        {"connect-src https://*.example.org", "https://example.org", false},
        {"connect-src https://*.example.org", "https://badexample.org", false},
        {"connect-src tiles.example:8443", "http://tiles.example:8443", true},
        {"connect-src https://tiles.example/", "https://tiles.example", true},
        {"script-src 'self'", "https://any.example", true}, // says nothing of connecting
    };
    for (const Case& c : cases)
        EXPECT_EQ(policy_allows(c.policy, page, c.origin), c.allowed)
            << c.policy << " / " << c.origin;
}

TEST(OnlineSource, SettingRoundTripAndTheSourceInEffect) {
    std::map<std::string, std::string> stored;
    KeyedStorage storage{[&](std::string_view key) -> std::optional<std::string> {
                             auto it = stored.find(std::string(key));
                             if (it == stored.end()) return std::nullopt;
                             return it->second;
                         },
                         [&](std::string_view key, const std::string& text) -> Status {
                             stored[std::string(key)] = text;
                             return success();
                         }};
    EXPECT_EQ(load_source_setting(storage, "k").address, "");
    EXPECT_FALSE(load_source_setting(storage, "k").automatic);
    ASSERT_TRUE(save_source_setting(storage, "k", {"https://t.example/{cell}.hgt", true}));
    const SourceSetting back = load_source_setting(storage, "k");
    EXPECT_EQ(back.address, "https://t.example/{cell}.hgt");
    EXPECT_TRUE(back.automatic);

    EXPECT_EQ(source_in_effect(std::nullopt, {}, "D"), "D");
    EXPECT_EQ(source_in_effect(std::nullopt, back, "D"), "https://t.example/{cell}.hgt");
    EXPECT_EQ(source_in_effect(std::string(" https://u/{cell} "), back, "D"), "https://u/{cell}");
    EXPECT_EQ(source_in_effect(std::string(""), back, "D"), "https://t.example/{cell}.hgt");
}

TEST(OnlineSource, CacheDropsTheLeastRecentlyUsedBeyondItsLimit) {
    CacheBook book;
    EXPECT_TRUE(cache_add(book, "a", 40, 100).empty());
    EXPECT_TRUE(cache_add(book, "b", 30, 100).empty());
    EXPECT_TRUE(cache_add(book, "c", 20, 100).empty());
    EXPECT_TRUE(cache_use(book, "a")); // b is now the oldest
    EXPECT_FALSE(cache_use(book, "x"));
    EXPECT_EQ(cache_add(book, "d", 25, 100), (std::vector<std::string>{"b"}));
    EXPECT_EQ(cache_total(book), 85u);
    // Replacing an item counts its new size only: 20 + 25 + 50.
    EXPECT_TRUE(cache_add(book, "a", 50, 100).empty());
    EXPECT_EQ(cache_total(book), 95u);
    EXPECT_EQ(cache_add(book, "e", 10, 100), (std::vector<std::string>{"c"}));
    // Larger than the whole cache: not kept at all.
    EXPECT_EQ(cache_add(book, "huge", 101, 100), (std::vector<std::string>{"huge"}));
    EXPECT_FALSE(cache_use(book, "huge"));
    cache_forget(book, "d");
    EXPECT_EQ(cache_total(book), 60u);
}

TEST(OnlineSource, CacheBookSurvivesItsTextAndDamage) {
    CacheBook book;
    cache_add(book, "https://t.example/N45/N45E007.hgt.gz", 12345678, 1u << 30);
    cache_add(book, "https://t.example/a b?c=1", 7, 1u << 30);
    cache_use(book, "https://t.example/N45/N45E007.hgt.gz");
    const CacheBook back = read_cache_book(cache_book_text(book));
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0].key, "https://t.example/N45/N45E007.hgt.gz");
    EXPECT_EQ(back.items[0].bytes, 12345678u);
    EXPECT_EQ(back.items[1].key, "https://t.example/a b?c=1");
    EXPECT_EQ(back.clock, book.clock);
    // Lines that do not read are skipped; the rest stays.
    const CacheBook damaged =
        read_cache_book("garbage\n3 x https://a\n4 5\n-1 5 https://b\n7 9 https://c\n\n");
    ASSERT_EQ(damaged.items.size(), 1u);
    EXPECT_EQ(damaged.items[0].key, "https://c");
    EXPECT_EQ(megabytes(0), "0 MB");
    EXPECT_EQ(megabytes(450000), "0.5 MB");
    EXPECT_EQ(megabytes(38'400'000), "38 MB");
}
