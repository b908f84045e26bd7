/*
 * Serves the embedded page files by request path. A path is resolved, with "" and "/" becoming the
 * index page, then looked up by binary search in the path-sorted table. The entry is decompressed
 * from brotli into a buffer of its recorded size and paired with a MIME type chosen by extension.
 * serve_all decompresses every entry once and stores the answers in table order, so find_answer
 * can turn an entry's position in the table into its answer.
 */
#include "desktop/assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <brotli/decode.h>

namespace tarnik {

std::string_view resolve_asset_path(std::string_view request_path) {
    if (request_path.empty() || request_path == "/") return "/index.html";
    return request_path;
}

const Asset* find_asset(std::span<const Asset> table, std::string_view request_path) {
    std::string_view path = resolve_asset_path(request_path);
    auto it =
        std::lower_bound(table.begin(), table.end(), path,
                         [](const Asset& asset, std::string_view p) { return asset.path < p; });
    // lower_bound yields only the first entry not less than the path, so without this equality
    // check a missing path would return its successor.
    if (it == table.end() || it->path != path) return nullptr;
    return &*it;
}

std::string_view mime_type(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> TYPES = {{
        {".html", "text/html"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".wasm", "application/wasm"},
        {".gz", "application/gzip"},
        {".png", "image/png"},
        {".webmanifest", "application/manifest+json"},
    }};
    // "x.js" matches ".js" and gets text/javascript, while "x.json" matches no suffix and falls
    // through to octet-stream.
    for (const auto& [extension, type] : TYPES) {
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

std::optional<std::string> decompress_asset(const Asset& asset) {
    std::string out(asset.size, '\0');
    std::size_t decoded = out.size();
    // An empty output buffer is still a valid destination for an empty stream.
    auto* dest = reinterpret_cast<std::uint8_t*>(out.data());
    // decoded goes in as the buffer's capacity and comes back as the bytes written. A stream
    // longer than asset.size does not fit and fails, and a shorter one fails the length check.
    if (BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded, dest) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != asset.size)
        return std::nullopt;
    return out;
}

std::optional<AssetResponse> serve_asset(std::span<const Asset> table,
                                         std::string_view request_path) {
    const Asset* asset = find_asset(table, request_path);
    if (asset == nullptr) return std::nullopt;
    std::optional<std::string> body = decompress_asset(*asset);
    if (!body) return std::nullopt;
    return AssetResponse{std::move(*body), mime_type(asset->path)};
}

ServedAssets serve_all(std::span<const Asset> table) {
    ServedAssets served{table, {}};
    served.answers.reserve(table.size());
    for (const Asset& asset : table)
        served.answers.push_back(serve_asset(table, asset.path));
    return served;
}

const AssetResponse* find_answer(const ServedAssets& served, std::string_view request_path) {
    const Asset* asset = find_asset(served.table, request_path);
    if (asset == nullptr) return nullptr;
    // The entry's offset from the table's start is its index in answers, since serve_all pushed
    // exactly one answer per entry in table order.
    const std::optional<AssetResponse>& answer =
        served.answers[static_cast<std::size_t>(asset - served.table.data())];
    return answer ? &*answer : nullptr;
}

} // namespace tarnik
