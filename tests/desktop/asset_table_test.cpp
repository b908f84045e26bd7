// The embedded table against the directory it was built from (TARNIK_ASSET_DIR), and the
// lookup rules the desktop shell answers requests with.

#include "desktop/assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace fs = std::filesystem;
using namespace tarnik;

namespace {

// The directory is set at build time through TARNIK_ASSET_DIR, and the table is checked against
// it.
const fs::path DIR = TARNIK_ASSET_DIR;

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// For every regular file under the directory there is a table entry, and for every entry there is
// a file. Each entry's decoded body must equal the file's bytes, and its compressed form may be at
// most 15 bytes larger than the file.
TEST(AssetTable, HoldsEveryFileOfItsDirectoryExactly) {
    std::set<std::string> on_disk;
    for (const auto& entry : fs::recursive_directory_iterator(DIR)) {
        if (!entry.is_regular_file()) continue;
        std::string path = "/";
        // generic_string uses '/' on every platform, so the disk paths compare with the table's
        // "/name" paths.
        path += entry.path().lexically_relative(DIR).generic_string();
        on_disk.insert(path);
    }
    std::set<std::string> in_table;
    for (const Asset& asset : embedded_assets()) {
        SCOPED_TRACE(std::string(asset.path));
        in_table.insert(std::string(asset.path));
        std::optional<AssetResponse> answer = serve_asset(embedded_assets(), asset.path);
        ASSERT_TRUE(answer.has_value());
        const std::string file = read_file(DIR / std::string(asset.path.substr(1)));
        EXPECT_EQ(answer->body.size(), file.size());
        EXPECT_TRUE(answer->body == file);
        EXPECT_EQ(answer->mime, mime_type(asset.path));
        // Incompressible files can grow slightly when compressed, and the 16-byte margin bounds
        // that growth.
        EXPECT_LT(asset.compressed.size(), file.size() + 16);
    }
    EXPECT_EQ(in_table, on_disk);
}

TEST(AssetTable, RootIsThePage) {
    const std::string page = read_file(DIR / "index.html");
    // Both "/" and the empty path are answered with index.html.
    for (std::string_view root : {"/", ""}) {
        std::optional<AssetResponse> answer = serve_asset(embedded_assets(), root);
        ASSERT_TRUE(answer.has_value()) << root;
        EXPECT_EQ(answer->body, page);
        EXPECT_EQ(answer->mime, "text/html");
    }
}

TEST(AssetTable, PeakListIsServedAsItsOwnGzipBytes) {
    std::optional<AssetResponse> answer = serve_asset(embedded_assets(), "/tarnik.dat.gz");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->mime, "application/gzip");
    ASSERT_GE(answer->body.size(), 2u);
    // The body starts with the gzip magic bytes, so the file is served as its compressed bytes
    // rather than unpacked.
    EXPECT_EQ(static_cast<unsigned char>(answer->body[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(answer->body[1]), 0x8b);
}

TEST(AssetTable, PathsOutsideTheTableAreNotFound) {
    for (std::string_view path : {"/missing.html", "/../etc/passwd", "/%2e%2e/x", "/etc/passwd",
                                  "index.html", "/index.html/", "//index.html", "/INDEX.HTML",
                                  "/index.html?x=1", "/./index.html", "/index.html%00"}) {
        // Lookup is an exact match on the table's paths. Dots, percent escapes, case, queries,
        // doubled or trailing slashes and a missing leading '/' are not normalised, so each of
        // these misses.
        EXPECT_EQ(find_asset(embedded_assets(), path), nullptr) << path;
        EXPECT_FALSE(serve_asset(embedded_assets(), path).has_value()) << path;
    }
}

// The answers computed once at start-up are the ones computed per request, for every path of the
// table, the root and paths outside it.
TEST(AssetTable, AnswersComputedOnceAreThoseOfEachRequest) {
    // serve_all computes every answer once, and find_answer must agree with serve_asset, misses
    // included.
    const ServedAssets served = serve_all(embedded_assets());
    std::vector<std::string_view> paths = {"/", "", "/missing.html", "index.html", "/index.html/"};
    for (const Asset& asset : embedded_assets())
        paths.push_back(asset.path);
    for (std::string_view path : paths) {
        SCOPED_TRACE(std::string(path));
        const std::optional<AssetResponse> each = serve_asset(embedded_assets(), path);
        const AssetResponse* once = find_answer(served, path);
        ASSERT_EQ(once != nullptr, each.has_value());
        if (once == nullptr) continue;
        EXPECT_TRUE(once->body == each->body);
        EXPECT_EQ(once->mime, each->mime);
    }
}

TEST(AssetLookup, MimeTypeByExtension) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/index.html", "text/html"},
        {"/style.css", "text/css"},
        {"/loader.js", "text/javascript"},
        {"/tarnik.js", "text/javascript"},
        {"/tarnik_bg.wasm", "application/wasm"},
        {"/tarnik.dat.gz", "application/gzip"},
        {"/favicon.png", "image/png"},
        {"/tarnik.d.ts", "application/octet-stream"},
        {"/tarnik.js.map", "application/octet-stream"},
        {"/html", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases)
        EXPECT_EQ(mime_type(path), type) << path;
}

TEST(AssetLookup, CorruptOrMisreportedStreamsAreRejected) {
    // "hello" compressed by the brotli CLI (quality 11, window 22).
    static const unsigned char HELLO[] = {0x0b, 0x02, 0x80, 0x68, 0x65, 0x6c, 0x6c, 0x6f, 0x03};
    // The third field is the size the stream must decode to. One byte less or one byte more than
    // the 5 of "hello" is refused, and so is the stream cut to its first 5 bytes.
    EXPECT_EQ(decompress_asset({"/h", HELLO, 5}), std::optional<std::string>("hello"));
    EXPECT_EQ(decompress_asset({"/h", HELLO, 4}), std::nullopt);
    EXPECT_EQ(decompress_asset({"/h", HELLO, 6}), std::nullopt);
    EXPECT_EQ(decompress_asset({"/h", std::span(HELLO, 5), 5}), std::nullopt);
}

} // namespace
