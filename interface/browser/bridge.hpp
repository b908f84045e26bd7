#pragma once
// The browser services that are asynchronous or can fail, each turning the browser's
// exceptions, rejections and missing objects into a plain result or a short English error text.
// Nothing here shows anything, keeps state between calls or retries.

#include "core/hill.hpp"
#include "core/result.hpp"
#include "interface/logic/online_source.hpp"
#include "interface/logic/profiles.hpp"

#include <emscripten/val.h>

#include <functional>
#include <optional>
#include <string>

namespace tarnik::web {

using BytesDone = std::function<void(Result<Bytes>)>;

// The local-storage entry holding every saved distortion profile.
inline constexpr const char* PROFILES_KEY = "tarnik-distortion-profiles";

// Fetches `url` (relative to the page) and continues with its whole body or an error:
// "fetch URL: description", "bad response", "URL: HTTP status", "array_buffer", "body:
// description".
void fetch_bytes(const std::string& url, BytesDone done);

// fetch_bytes for a fetch of `url` that the page's loader started before the module ran, so that
// it comes in while the module compiles. `started` is the loader's record: `settled`, a promise
// that resolves once the fetch and the read of its body have settled, and then `outcome`,
// { fetched: {ok, value}, read: {ok, value} }, `read` only for a good response. When the outcome
// is there already, `done` runs before this returns; the texts are fetch_bytes's.
void fetch_bytes_started(const std::string& url, const emscripten::val& started, BytesDone done);

// What a fetch from a source on the network brought: its bytes, or what went wrong (`detail`:
// the HTTP status, or the browser's description).
struct FetchOutcome {
    FetchProblem problem = FetchProblem::none;
    std::string detail;
    Bytes bytes;
    double retry_after_s = -1; // http: the server's Retry-After in seconds; < 0 when it gave none
};

inline constexpr std::uint64_t NO_SIZE_LIMIT = ~std::uint64_t{0};

// Fetches `url` from another origin without credentials and without the browser's HTTP cache,
// giving up after `timeout_ms`. An answer of more than `max_bytes` is too_large, found before
// more of it is read. The returned function cancels the fetch; a cancelled fetch never continues.
std::function<void()> fetch_online(const std::string& url, int timeout_ms,
                                   std::function<void(FetchOutcome)> done,
                                   std::uint64_t max_bytes = NO_SIZE_LIMIT);

// holder.arrayBuffer() (a Response, a Blob) read into C++ memory.
void read_bytes(const emscripten::val& holder, BytesDone done);

// Reads a Blob (a File is one) and continues with its content or "read failed: description".
void read_blob(const emscripten::val& blob, BytesDone done);

// The custom property `name` (with its leading "--") of the root element as computed, trimmed;
// `fallback` when it is empty or cannot be read.
std::string css_var(const std::string& name, const std::string& fallback);

// The stored profile text; nothing when storage is unavailable, empty of the key or failing.
std::optional<std::string> store_get();

// Replaces the stored profile text: "no localStorage" or "localStorage denied or full" on failure.
Status store_set(const std::string& text);

// Whether the page's security policy (its meta element) lets it fetch from the origin of the
// http(s) address `url`; true when the policy cannot be read or the address names no origin.
bool source_allowed(const std::string& url);

// Loads the page again, once the current step is over, with the URL parameter `name` set to
// `value`; false when it cannot. Further calls before then add their parameters to the same
// load (each source that needs one asks at start-up).
bool reload_with_param(const std::string& name, const std::string& value);

// The browser's local storage, by entry.
KeyedStorage keyed_storage();

// The browser's local storage as the store of the distortion profiles.
ProfileStorage profile_storage();

// A promise that resolves with no value after `ms` milliseconds.
emscripten::val delay_promise(int ms);

// A promise that resolves as a task of its own, behind the tasks already waiting (input, paint)
// but without the minimum wait that nested timers get: the next slice of a long computation.
emscripten::val next_task_promise();

// A promise of the WebAssembly module whose glue is the file `glue` beside the page's module,
// instantiated. The browser fetches it only now.
emscripten::val load_module(const std::string& glue);

// Offers `bytes` as a file download named `file_name`.
Status download(ByteView bytes, const std::string& file_name, const std::string& mime_type);

// The canvas's 2D drawing context, or nothing.
std::optional<emscripten::val> ctx2d(const emscripten::val& canvas);

} // namespace tarnik::web
