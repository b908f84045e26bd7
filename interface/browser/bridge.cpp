#include "interface/browser/bridge.hpp"

#include "core/numbers.hpp"
#include "interface/browser/js.hpp"

#include <utility>

extern "C" emscripten::EM_VAL tarnik_js_delay(int ms);

namespace tarnik::web {

namespace {

bool missing(const val& value) {
    return value.isUndefined() || value.isNull();
}

// The whole buffer copied into C++ memory with one set() over a view of the new vector.
Bytes bytes_of_buffer(const val& array_buffer) {
    val source = val::global("Uint8Array").new_(array_buffer);
    Bytes bytes(source["length"].as<std::size_t>());
    if (!bytes.empty()) {
        val(emscripten::typed_memory_view(bytes.size(), bytes.data())).call<void>("set", source);
    }
    return bytes;
}

// holder.arrayBuffer(), awaited. A throwing call gives `call_error`, or when that is empty the
// description of the exception after `rejected`, like a rejection.
void read_array_buffer(const val& holder, const std::string& call_error,
                       const std::string& rejected, BytesDone done) {
    JsOutcome called = try_call(holder, "arrayBuffer");
    if (!called.ok) {
        return done(Error{call_error.empty() ? rejected + describe(called.value) : call_error});
    }
    when_settled(called.value, [rejected, done = std::move(done)](JsOutcome read) {
        if (!read.ok) return done(Error{rejected + describe(read.value)});
        done(bytes_of_buffer(read.value));
    });
}

std::optional<val> local_storage() {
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
        if (!fetched.ok) return done(Error{"fetch " + url + ": " + describe(fetched.value)});
        const val& response = fetched.value;
        if (!response.instanceof (val::global("Response"))) return done(Error{"bad response"});
        if (!response["ok"].as<bool>()) {
            return done(Error{url + ": HTTP " + std::to_string(response["status"].as<int>())});
        }
        read_array_buffer(response, "array_buffer", "body: ", std::move(done));
    };
    if (!started.ok) return on_response(std::move(started));
    when_settled(started.value, std::move(on_response));
}

void read_blob(const val& blob, BytesDone done) {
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
    std::string text(trim(value.value.as<std::string>()));
    return text.empty() ? fallback : text;
}

std::optional<std::string> store_get() {
    std::optional<val> storage = local_storage();
    if (!storage) return std::nullopt;
    JsOutcome item = try_call(*storage, "getItem", {val(PROFILES_KEY)});
    if (!item.ok || !item.value.isString()) return std::nullopt;
    return item.value.as<std::string>();
}

Status store_set(const std::string& text) {
    std::optional<val> storage = local_storage();
    if (!storage) return Error{std::string(NO_LOCAL_STORAGE)};
    if (!try_call(*storage, "setItem", {val(PROFILES_KEY), val(text)}).ok) {
        return Error{std::string(STORAGE_DENIED_OR_FULL)};
    }
    return success();
}

ProfileStorage profile_storage() {
    return {store_get, store_set};
}

val delay_promise(int ms) {
    return val::take_ownership(tarnik_js_delay(ms));
}

Status download(ByteView bytes, const std::string& file_name, const std::string& mime_type) {
    // A copy of the bytes in a JavaScript array, independent of the module's memory.
    val copy =
        val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
    val parts = val::array();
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
    if (anchor.value.instanceof (val::global("HTMLElement"))) try_call(anchor.value, "click");
    try_call(url_class, "revokeObjectURL", {url.value});
    return success();
}

std::optional<val> ctx2d(const val& canvas) {
    JsOutcome context = try_call(canvas, "getContext", {val("2d")});
    if (!context.ok || missing(context.value)) return std::nullopt;
    if (!context.value.instanceof (val::global("CanvasRenderingContext2D"))) return std::nullopt;
    return context.value;
}

} // namespace tarnik::web
