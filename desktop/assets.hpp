#pragma once
// The page's files as the desktop shell serves them: a read-only table generated at build time
// (tools/embed_assets) from the page directory, each file brotli-compressed. Lookups never touch
// the file system: a path is either a key of the table or not found.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

struct Asset {
    std::string_view path;                     // absolute, with a leading "/"
    std::span<const unsigned char> compressed; // brotli stream
    std::size_t size;                          // bytes after decompression
};

// The table linked into this program, sorted by path. Defined in the generated source.
std::span<const Asset> embedded_assets();

// "" and "/" name the page itself; every other path is taken as it stands.
std::string_view resolve_asset_path(std::string_view request_path);

// The entry for a request path, or nullptr. `table` must be sorted by path.
const Asset* find_asset(std::span<const Asset> table, std::string_view request_path);

// By extension; anything unknown is application/octet-stream.
std::string_view mime_type(std::string_view path);

// The asset's original bytes; nullopt if the stream is corrupt or of the wrong length.
std::optional<std::string> decompress_asset(const Asset& asset);

struct AssetResponse {
    std::string body;
    std::string_view mime;
};

// What the shell answers for a request path: the decompressed file with its MIME type, or
// nullopt for "not found". A ".gz" asset is answered as the gzip file's own bytes.
std::optional<AssetResponse> serve_asset(std::span<const Asset> table,
                                         std::string_view request_path);

// Every answer of a table, computed once: the web view asks for some files twice (a preloaded
// answer from a custom scheme is not reused), and each file is then decompressed only once.
struct ServedAssets {
    std::span<const Asset> table;
    std::vector<std::optional<AssetResponse>> answers; // serve_asset of each entry, in order
};

ServedAssets serve_all(std::span<const Asset> table);

// The same answer as serve_asset(served.table, request_path), borrowed from `served`; nullptr
// for "not found".
const AssetResponse* find_answer(const ServedAssets& served, std::string_view request_path);

} // namespace tarnik
