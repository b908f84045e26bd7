/*
 * Wraps the browser's fetch, body reading, local storage, computed styles, page reload, downloads
 * and canvas contexts so that each JavaScript exception or rejection arrives as an Error text or a
 * fallback value. Calls that can throw go through try_call, try_get and try_new, and promises go
 * through when_settled, which continues with a JsOutcome holding either the value or the reason. A
 * fetch flows from fetch_bytes or fetch_bytes_started through fetch_failure to read_array_buffer
 * and bytes_of_buffer, which copies the body into a C++ vector. fetch_online instead reads the
 * body piece by piece under a size limit. The only static state is the pending address in
 * reload_with_param.
 */
#include "interface/browser/bridge.hpp"

#include "core/numbers.hpp"
#include "interface/browser/js.hpp"

#include <utility>

// JavaScript functions returning handles to promises, which the wrappers below adopt with
// take_ownership.
extern "C" emscripten::EM_VAL tarnik_js_delay(int ms);
extern "C" emscripten::EM_VAL tarnik_js_next_task();
extern "C" emscripten::EM_VAL tarnik_js_load_module(emscripten::EM_VAL url);

namespace tarnik::web {

namespace {

// Absent browser objects and properties may be either undefined or null, so both count as missing.
bool missing(const val& value) {
    return value.isUndefined() || value.isNull();
}

// The whole buffer copied into C++ memory with one set() over a view of the new vector.
Bytes bytes_of_buffer(const val& array_buffer) {
    val source = val::global("Uint8Array").new_(array_buffer);
    // The vector is sized first so that the view made over its memory covers the whole buffer;
    // set() then copies everything in one step.
    Bytes bytes(source["length"].as<std::size_t>());
    // An empty buffer makes no view, since data() of an empty vector need not point anywhere.
    if (!bytes.empty()) {
        val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", source);
    }
    return bytes;
}

// The bytes of a settled arrayBuffer() call, or the rejection's description after `rejected`.
Result<Bytes> buffer_read(const JsOutcome& read, const std::string& rejected) {
    // When the read failed, read.value is the rejection's reason, not a buffer.
    if (!read.ok) return Error{rejected + describe(read.value)};
    return bytes_of_buffer(read.value);
}

// holder.arrayBuffer(), awaited. A throwing call gives `call_error`, or when that is empty the
// description of the exception after `rejected`, like a rejection.
void read_array_buffer(const val& holder, const std::string& call_error,
                       const std::string& rejected, BytesDone done) {
    JsOutcome called = try_call(holder, "arrayBuffer");
    if (!called.ok) {
        // With both texts empty, as read_bytes passes them, a throw gives the bare description.
        // read_fetched passes the fixed "array_buffer", which replaces the description.
        return done(Error{call_error.empty() ? rejected + describe(called.value) : call_error});
    }
    when_settled(called.value, [rejected, done = std::move(done)](JsOutcome read) {
        done(buffer_read(read, rejected));
    });
}

// Why a settled fetch of `url` brought no body to read, or nothing when its response is good.
std::optional<std::string> fetch_failure(const std::string& url, const JsOutcome& fetched) {
    if (!fetched.ok) return "fetch " + url + ": " + describe(fetched.value);
    const val& response = fetched.value;
    // Guards against a fetch that settled with something other than a Response, before its ok and
    // status are read.
    if (!response.instanceof (val::global("Response"))) return "bad response";
    if (!response["ok"].as<bool>())
        return url + ": HTTP " + std::to_string(response["status"].as<int>());
    return std::nullopt;
}

constexpr const char* BODY_REJECTED = "body: ";

// fetch_bytes's continuation once the fetch has settled.
void read_fetched(const std::string& url, const JsOutcome& fetched, BytesDone done) {
    if (auto failure = fetch_failure(url, fetched)) return done(Error{*failure});
    // The Response itself holds arrayBuffer(), so the body is read from it directly.
    read_array_buffer(fetched.value, "array_buffer", BODY_REJECTED, std::move(done));
}

// The outcome a loader recorded for its fetch once it settled (see fetch_bytes_started), or
// nothing before then.
std::optional<Result<Bytes>> recorded_fetch(const std::string& url, const val& started) {
    const val outcome = started["outcome"];
    // The loader writes outcome only once everything has settled, so its absence means the fetch
    // is still running.
    if (missing(outcome)) return std::nullopt;
    const val fetched = outcome["fetched"];
    const JsOutcome response{fetched["ok"].as<bool>(), fetched["value"]};
    // A failed fetch or bad response is final at once: no read is recorded for it, and waiting for
    // one would never end.
    if (auto failure = fetch_failure(url, response)) return Result<Bytes>(Error{*failure});
    const val read = outcome["read"];
    // A good response without a recorded read yields nothing, leaving fetch_bytes_started to
    // decide what follows.
    if (missing(read)) return std::nullopt;
    return buffer_read(JsOutcome{read["ok"].as<bool>(), read["value"]}, BODY_REJECTED);
}

// The first line of a browser value's description.
std::string brief_description(const val& value) {
    std::string text = describe(value);
    // Without a newline, find gives npos and substr(0, npos) keeps the whole text.
    return text.substr(0, text.find('\n'));
}

// A header of a response, or the empty text.
std::string header(const val& response, const char* name) {
    JsOutcome value = try_call(response["headers"], "get", {val(name)});
    // headers.get gives null for an absent header, which fails isString and becomes the empty
    // text.
    return value.ok && value.value.isString() ? value.value.as<std::string>() : std::string();
}

// Reads the rest of a body piece by piece onto `bytes`, cancelling it as soon as it would hold
// more than `max_bytes`.
void read_pieces(val reader, std::shared_ptr<Bytes> bytes, std::uint64_t max_bytes,
                 std::function<void(FetchOutcome)> finish) {
    JsOutcome next = try_call(reader, "read");
    if (!next.ok)
        return finish(FetchOutcome{FetchProblem::interrupted, brief_description(next.value), {}});
    // Each settled read schedules the next from its continuation, so a long body never deepens the
    // stack. The shared buffer keeps the bytes alive between continuations.
    when_settled(next.value, [reader, bytes, max_bytes, finish](JsOutcome piece) {
        if (!piece.ok) {
            return finish(
                FetchOutcome{FetchProblem::interrupted, brief_description(piece.value), {}});
        }
        if (piece.value["done"].as<bool>())
            return finish(FetchOutcome{FetchProblem::none, {}, std::move(*bytes)});
        const val chunk = piece.value["value"];
        const auto size = chunk["length"].as<std::size_t>();
        // The check comes before the copy. For example, with 900 bytes held and a limit of 1000, a
        // 200-byte chunk makes 1100, so the reader is cancelled and none of the chunk is kept.
        // Reaching exactly the limit is allowed.
        if (bytes->size() + size > max_bytes) {
            try_call(reader, "cancel");
            return finish(FetchOutcome{FetchProblem::too_large, {}, {}});
        }
        const std::size_t at = bytes->size();
        bytes->resize(at + size);
        val(emscripten::typed_memory_view(size, bytes->data() + at)).call<void>("set", chunk);
        read_pieces(reader, bytes, max_bytes, finish);
    });
}

void read_body_within(const val& response, std::uint64_t max_bytes,
                      std::function<void(FetchOutcome)> finish) {
    const val body = response["body"];
    // A response with no body stream finishes as a success with no bytes.
    if (missing(body)) return finish(FetchOutcome{FetchProblem::none, {}, {}});
    JsOutcome reader = try_call(body, "getReader");
    if (!reader.ok)
        return finish(FetchOutcome{FetchProblem::interrupted, brief_description(reader.value), {}});
    read_pieces(reader.value, std::make_shared<Bytes>(), max_bytes, std::move(finish));
}

std::optional<val> local_storage() {
    // try_get, because merely reading localStorage can throw where storage is blocked.
    JsOutcome storage = try_get(val::global("window"), "localStorage");
    if (!storage.ok || missing(storage.value)) return std::nullopt;
    return storage.value;
}

} // namespace

void fetch_bytes(const std::string& url, BytesDone done) {
    val window = val::global("window");
    if (missing(window)) return done(Error{"no global window"});
    JsOutcome started = try_call(window, "fetch", {val(url)});
    auto on_response = [url, done = std::move(done)](JsOutcome fetched) mutable {
        read_fetched(url, fetched, std::move(done));
    };
    // A fetch that throws at once goes through the same continuation, so it is reported as "fetch
    // URL: …", just like a rejection.
    if (!started.ok) return on_response(std::move(started));
    when_settled(started.value, std::move(on_response));
}

void fetch_bytes_started(const std::string& url, const val& started, BytesDone done) {
    if (auto recorded = recorded_fetch(url, started)) return done(std::move(*recorded));
    // The settled promise only signals; the outcome is read again afterwards. If none was
    // recorded, a fresh fetch from the module takes over.
    when_settled(started["settled"], [url, started, done = std::move(done)](JsOutcome) mutable {
        if (auto recorded = recorded_fetch(url, started)) return done(std::move(*recorded));
        fetch_bytes(url, std::move(done));
    });
}

std::function<void()> fetch_online(const std::string& url, int timeout_ms,
                                   std::function<void(FetchOutcome)> done,
                                   std::uint64_t max_bytes) {
    // Without an AbortController the fetch runs with no signal, and abort does nothing; the
    // timeout still settles the outcome through finish.
    JsOutcome controller = try_new(val::global("AbortController"));
    // Settled once: by the answer, the timeout or the cancel, whichever comes first.
    auto open = std::make_shared<bool>(true);
    // finish, the timer and the returned cancel function share open, so `done` runs at most once,
    // for whichever comes first; later outcomes are dropped.
    auto finish = [open, done = std::move(done)](FetchOutcome outcome) {
        if (!*open) return;
        *open = false;
        done(std::move(outcome));
    };
    auto abort = [controller] {
        if (controller.ok) try_call(controller.value, "abort");
    };
    val options = val::object();
    options.set("mode", "cors");
    options.set("credentials", "omit");
    options.set("cache", "no-store");
    if (controller.ok) options.set("signal", controller.value["signal"]);
    JsOutcome started = try_call(val::global("window"), "fetch", {val(url), options});
    if (!started.ok) {
        finish(FetchOutcome{FetchProblem::offline, brief_description(started.value), {}});
        return [] {};
    }
    // The timer is never cleared, so it also covers the body read. If it fires while pieces are
    // still coming, the read is aborted and the outcome is timeout.
    when_settled(delay_promise(timeout_ms), [finish, abort](JsOutcome) {
        abort();
        finish(FetchOutcome{FetchProblem::timeout, {}, {}});
    });
    when_settled(started.value, [finish, max_bytes](JsOutcome fetched) {
        if (!fetched.ok)
            return finish(
                FetchOutcome{FetchProblem::offline, brief_description(fetched.value), {}});
        const val& response = fetched.value;
        const int status = response["status"].as<int>();
        // 404 and 410 are checked before ok, so they count as not_found rather than http.
        if (status == 404 || status == 410)
            return finish(FetchOutcome{FetchProblem::not_found, std::to_string(status), {}});
        if (!response["ok"].as<bool>()) {
            std::optional<double> wait = parse_decimal(header(response, "Retry-After"));
            return finish(FetchOutcome{
                FetchProblem::http, std::to_string(status), {}, wait && *wait >= 0 ? *wait : -1});
        }
        // An HTML answer is reported as web_page before any byte is read.
        if (header(response, "Content-Type").find("text/html") != std::string::npos)
            return finish(FetchOutcome{FetchProblem::web_page, {}, {}});
        if (max_bytes != NO_SIZE_LIMIT) {
            std::optional<double> length = parse_decimal(header(response, "Content-Length"));
            // The declared length rejects early: with a limit of 1000, a Content-Length of 1500 is
            // too_large unread. Because the header may be absent or wrong, read_body_within
            // enforces the limit again while reading.
            if (length && *length > static_cast<double>(max_bytes))
                return finish(FetchOutcome{FetchProblem::too_large, {}, {}});
            return read_body_within(response, max_bytes, finish);
        }
        // With no limit the whole body is read at once, and a read error becomes interrupted with
        // its text as the detail.
        read_bytes(response, [finish](Result<Bytes> body) {
            if (!body) return finish(FetchOutcome{FetchProblem::interrupted, body.error(), {}});
            finish(FetchOutcome{FetchProblem::none, {}, std::move(body.value())});
        });
    });
    return [open, abort] {
        *open = false;
        abort();
    };
}

void read_bytes(const val& holder, BytesDone done) {
    read_array_buffer(holder, "", "", std::move(done));
}

void read_blob(const val& blob, BytesDone done) {
    // call_error is empty, so a throwing call also gets the "read failed: " prefix.
    read_array_buffer(blob, "", "read failed: ", std::move(done));
}

std::string css_var(const std::string& name, const std::string& fallback) {
    val document = val::global("document");
    if (missing(document)) return fallback;
    JsOutcome root = try_get(document, "documentElement");
    if (!root.ok || missing(root.value)) return fallback;
    JsOutcome style = try_call(val::global("window"), "getComputedStyle", {root.value});
    if (!style.ok || missing(style.value)) return fallback;
    JsOutcome value = try_call(style.value, "getPropertyValue", {val(name)});
    if (!value.ok || !value.value.isString()) return fallback;
    // A value of only whitespace trims to empty and also gives the fallback.
    std::string text(trim(value.value.as<std::string>()));
    return text.empty() ? fallback : text;
}

bool source_allowed(const std::string& url) {
    const Result<UrlOrigin> origin = url_origin(url);
    // Every unreadable step answers true: only a readable policy can refuse an origin.
    if (!origin) return true;
    val document = val::global("document");
    if (missing(document)) return true;
    JsOutcome meta =
        try_call(document, "querySelector", {val("meta[http-equiv=\"Content-Security-Policy\"]")});
    if (!meta.ok || missing(meta.value)) return true;
    JsOutcome policy = try_get(meta.value, "content");
    JsOutcome page = try_get(val::global("location"), "origin");
    if (!policy.ok || !policy.value.isString() || !page.ok || !page.value.isString()) return true;
    return policy_allows(policy.value.as<std::string>(), page.value.as<std::string>(),
                         origin.value().origin);
}

bool reload_with_param(const std::string& name, const std::string& value) {
    // The address the page goes to once every start-up step has asked: one load for them all.
    static std::optional<std::string> leaving_for;
    JsOutcome href = try_get(val::global("location"), "href");
    if (!href.ok) return false;
    JsOutcome url = try_new(val::global("URL"), {leaving_for ? val(*leaving_for) : href.value});
    if (!url.ok) return false;
    if (!try_call(url.value["searchParams"], "set", {val(name), val(value)}).ok) return false;
    const bool first = !leaving_for;
    // Assigned only after set() succeeded. The timer's lambda reads it when it fires, so it goes
    // to the latest address.
    leaving_for = url.value["href"].as<std::string>();
    if (first) {
        when_settled(delay_promise(0), [](JsOutcome) {
            try_call(val::global("location"), "replace", {val(*leaving_for)});
        });
    }
    return true;
}

KeyedStorage keyed_storage() {
    // Both get and set look up localStorage on every call rather than keeping it.
    auto get = [](std::string_view key) -> std::optional<std::string> {
        std::optional<val> storage = local_storage();
        if (!storage) return std::nullopt;
        JsOutcome item = try_call(*storage, "getItem", {val(std::string(key))});
        if (!item.ok || !item.value.isString()) return std::nullopt;
        return item.value.as<std::string>();
    };
    auto set = [](std::string_view key, const std::string& text) -> Status {
        std::optional<val> storage = local_storage();
        if (!storage) return Error{std::string(NO_LOCAL_STORAGE)};
        if (!try_call(*storage, "setItem", {val(std::string(key)), val(text)}).ok)
            return Error{std::string(STORAGE_DENIED_OR_FULL)};
        return success();
    };
    return {get, set};
}

std::optional<std::string> store_get() {
    return keyed_storage().get(PROFILES_KEY);
}

Status store_set(const std::string& text) {
    return keyed_storage().set(PROFILES_KEY, text);
}

ProfileStorage profile_storage() {
    return {store_get, store_set};
}

val delay_promise(int ms) {
    return val::take_ownership(tarnik_js_delay(ms));
}

val next_task_promise() {
    return val::take_ownership(tarnik_js_next_task());
}

val load_module(const std::string& glue) {
    // The glue file is named relative to the page's directory.
    return val::take_ownership(tarnik_js_load_module(val("./" + glue).as_handle()));
}

Status download(ByteView bytes, const std::string& file_name, const std::string& mime_type) {
    // A copy of the bytes in a JavaScript array, independent of the module's memory.
    val copy =
        val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
    val parts = val::array();
    // The copy's ArrayBuffer is the Blob's only part.
    parts.call<void>("push", copy["buffer"]);
    val options = val::object();
    options.set("type", mime_type);
    JsOutcome blob = try_new(val::global("Blob"), {parts, options});
    if (!blob.ok) return Error{"blob failed"};
    val url_class = val::global("URL");
    JsOutcome url = try_call(url_class, "createObjectURL", {blob.value});
    if (!url.ok) return Error{"object url failed"};
    val document = val::global("document");
    if (missing(document)) return Error{"no document"};
    JsOutcome anchor = try_call(document, "createElement", {val("a")});
    if (!anchor.ok || missing(anchor.value)) return Error{"no anchor"};
    if (!try_call(anchor.value, "setAttribute", {val("href"), url.value}).ok) return Error{"href"};
    if (!try_call(anchor.value, "setAttribute", {val("download"), val(file_name)}).ok) {
        return Error{"download"};
    }
    // The click is attempted only on a real HTMLElement, and its failure is not reported: success
    // is returned once the link has been built.
    if (anchor.value.instanceof (val::global("HTMLElement"))) try_call(anchor.value, "click");
    // The object URL is released as soon as click has been called.
    try_call(url_class, "revokeObjectURL", {url.value});
    return success();
}

std::optional<val> ctx2d(const val& canvas) {
    JsOutcome context = try_call(canvas, "getContext", {val("2d")});
    if (!context.ok || missing(context.value)) return std::nullopt;
    // Rejects any context that is not a 2D rendering context, even when getContext returned one.
    if (!context.value.instanceof (val::global("CanvasRenderingContext2D"))) return std::nullopt;
    return context.value;
}

} // namespace tarnik::web
