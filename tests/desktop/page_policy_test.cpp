// The desktop window's policy for sources the page asks for through its URL, and its page without
// the preloads.

#include "desktop/page_policy.hpp"

#include <gtest/gtest.h>

using namespace tarnik;

namespace {

// A page whose policy lists connect-src sources, followed by another directive after the ';'.
const std::string PAGE =
    "<head>\n<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; "
    "connect-src 'self' blob: data: https://default.example; style-src 'self'\">\n"
    "<title>connect-src</title>";

// Takes "connect-src" up to the next ';', so the directive can be compared without the rest of the
// page.
std::string connect_src(const std::string& html) {
    const std::size_t at = html.find("connect-src");
    return html.substr(at, html.find(';', at) - at);
}

} // namespace

TEST(PagePolicy, OriginsOfAddresses) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8123/skadi/{lat}/{cell}.hgt.gz", "http://127.0.0.1:8123"},
        {"HTTPS://Tiles.Example:443/{cell}", "https://tiles.example"},
        {"https://[::1]:9000/x", "https://[::1]:9000"},
        {"https://tiles.example", "https://tiles.example"},
        {"https://tiles.example;script-src *", ""},
        {"https://tiles.example\" onload=\"x", ""},
        {"https://a b/", ""},
        {"https://user@tiles.example/", ""},
        {"https://tiles.example:99999/", ""},
        {"https://:80/", ""},
        {"javascript:alert(1)", ""},
        {"tarnik://localhost/", ""},
    };
    // An origin is returned only for http or https. Scheme and host are lowercased, https drops
    // port 443, and other ports and bracketed IPv6 hosts are kept. Characters that would end or
    // split a policy entry (';', quotes, blanks) give nothing, and so do user info, a port above
    // 65535 and an empty host.
    for (const auto& [address, origin] : cases)
        EXPECT_EQ(http_origin(address).value_or(""), origin) << address;
}

TEST(PagePolicy, TheAskedSourceAndNothingElseIsAllowed) {
    const std::string template_ =
        "http%3A%2F%2F127.0.0.1%3A8123%2Fskadi%2F%7Blat%7D%2F%7Bcell%7D.hgt.gz";
    // query_value decodes percent escapes and matches the whole key. A bare key gives an empty
    // value, and a longer key such as terrainx does not match terrain.
    EXPECT_EQ(query_value("a=1&terrain=" + template_ + "&b", "terrain").value_or(""),
              "http://127.0.0.1:8123/skadi/{lat}/{cell}.hgt.gz");
    EXPECT_EQ(query_value("b&x=1", "b").value_or("none"), "");
    EXPECT_FALSE(query_value("terrainx=1", "terrain"));

    // The source's origin is appended after the page's own connect-src entries. With both queries
    // present, the terrain origin comes before the peaks origin, even though peaks is written
    // first in the query.
    EXPECT_EQ(connect_src(page_allowing_sources(PAGE, "terrain=" + template_)),
              "connect-src 'self' blob: data: https://default.example http://127.0.0.1:8123");
    // The terrain source and the peak source, each its origin.
    EXPECT_EQ(
        connect_src(page_allowing_sources(
            PAGE, "peaks=https%3A%2F%2Fpeaks.example%2Fapi%2Finterpreter&terrain=" + template_)),
        "connect-src 'self' blob: data: https://default.example http://127.0.0.1:8123 "
        "https://peaks.example");
    // Anything that is not a plain origin changes nothing.
    for (const char* query :
         {"", "file=a.jpg", "terrain=", "terrain=ftp%3A%2F%2Fx%2F",
          "terrain=https%3A%2F%2Fa.example%3Bscript-src%20*", "peaks=javascript%3Aalert(1)"})
        EXPECT_EQ(page_allowing_sources(PAGE, query), PAGE) << query;
    // A page without a policy element is left alone.
    EXPECT_EQ(page_allowing_sources("<p>connect-src</p>", "terrain=https%3A%2F%2Fa.example"),
              "<p>connect-src</p>");
}

// Link elements with rel "preload" or "modulepreload" are removed along with their following
// newline, and every other link is kept. The same text outside a link, or in a link tag that never
// closes, is left as it is.
TEST(PagePolicy, PreloadsAreLeftOut) {
    const std::pair<const char*, const char*> cases[] = {
        {"<link rel=\"stylesheet\" href=\"style.css\">\n"
         "<!-- fetched side by side -->\n"
         "<link rel=\"modulepreload\" href=\"tarnik.js\">\n"
         "<link rel=\"preload\" href=\"tarnik_bg.wasm\" as=\"fetch\" crossorigin>\n"
         "<link rel=\"icon\" type=\"image/png\" href=\"favicon.png\">\n"
         "<link rel=\"preload\" href=\"tarnik.dat.gz\" as=\"fetch\"></head>",
         "<link rel=\"stylesheet\" href=\"style.css\">\n"
         "<!-- fetched side by side -->\n"
         "<link rel=\"icon\" type=\"image/png\" href=\"favicon.png\">\n"
         "</head>"},
        {"<title>no links</title>", "<title>no links</title>"},
        {"<link rel=\"preconnect\" href=\"x\"><p>rel=\"preload\"</p>",
         "<link rel=\"preconnect\" href=\"x\"><p>rel=\"preload\"</p>"},
        {"<link rel=\"preload\" href=\"a\"", "<link rel=\"preload\" href=\"a\""},
    };
    for (const auto& [page, served] : cases)
        EXPECT_EQ(page_without_preloads(page), served) << page;
}
