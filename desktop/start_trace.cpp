/*
 * Prints start-up stage timings to stderr when TARNIK_TRACE_START is set, each as milliseconds
 * since start_trace_begin. Native stages are timed on the monotonic clock, while the page's stages
 * arrive as script messages carrying wall-clock epoch milliseconds, placed against the wall-clock
 * time also taken at start. start_trace_begin must run before the other calls, since until then
 * tracing is off and both start times are zero. start_trace_page injects the page script at
 * document start and hooks the view's load and map events, so it must come before the view loads.
 */
#include "desktop/start_trace.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarnik {
namespace {

// Every entry point but start_trace_begin returns at once while this is false.
bool enabled = false;
gint64 monotonic_start = 0; // microseconds
// A second clock is needed because the page's times are built on performance.timeOrigin, a
// wall-clock base that cannot be compared with the monotonic clock.
gint64 real_start = 0;      // microseconds since the epoch, to place the page's times

void print_at(double ms, const char* text) {
    std::fprintf(stderr, "start: +%.1f ms %s\n", ms, text);
}

// The page reports "EPOCH_MS TEXT"; its clock is the wall clock, taken at main as well.
constexpr const char* PAGE_SCRIPT = R"js((() => {
    const post = (text, at = performance.now()) =>
        window.webkit.messageHandlers.tarnikStart.postMessage((performance.timeOrigin + at) + " page: " + text);
    post("first script");
    for (const name of ["compileStreaming", "instantiateStreaming", "compile", "instantiate"]) {
        const original = WebAssembly[name];
        WebAssembly[name] = function (...args) {
            post(name + " called");
            return original.apply(this, args).then((result) => { post(name + " done"); return result; });
        };
    }
    const originalFetch = window.fetch;
    window.fetch = function (input, ...rest) {
        const name = String(input instanceof Request ? input.url : input).replace(/^.*\//, "");
        post("fetch " + name + " called");
        return originalFetch.call(this, input, ...rest).then((response) => { post("fetch " + name + " answered"); return response; });
    };
    document.addEventListener("DOMContentLoaded", () => post("DOMContentLoaded"));
    const watch = new MutationObserver(() => {
        if (!document.body || !/Hill database: \d+ peaks/.test(document.body.textContent)) return;
        watch.disconnect();
        post("hill-database line");
        requestAnimationFrame(() => post("next frame"));
        for (const e of performance.getEntriesByType("resource"))
            post("fetched " + e.name.replace(/^.*\//, "") + " in " + (e.responseEnd - e.startTime).toFixed(1) +
                 " ms, first byte after " + (e.responseStart - e.startTime).toFixed(1) + " ms", e.startTime);
    });
    watch.observe(document, { subtree: true, childList: true, characterData: true });
})();)js";

void page_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    G_GNUC_END_IGNORE_DEPRECATIONS
    char* text = jsc_value_to_string(value);
    char* rest = nullptr;
    // The message reads "EPOCH_MS page: TEXT"; strtod stops at the space and rest + 1 skips it.
    // With real_start at 1,000,000,000 µs (1,000,000 ms) and 1,000,250.5 sent, the line shows
    // +250.5 ms.
    const double epoch_ms = std::strtod(text, &rest);
    print_at(epoch_ms - static_cast<double>(real_start) / 1e3, rest + 1);
    g_free(text);
}

const char* load_event_name(WebKitLoadEvent event) {
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        return "load started";
    case WEBKIT_LOAD_REDIRECTED:
        return "load redirected";
    case WEBKIT_LOAD_COMMITTED:
        return "load committed";
    case WEBKIT_LOAD_FINISHED:
        return "load finished";
    }
    // Reached for any event value outside the four cases above.
    return "load event";
}

} // namespace

void start_trace_begin() {
    monotonic_start = g_get_monotonic_time();
    real_start = g_get_real_time();
    // Only whether the variable is set is checked, so any value turns tracing on.
    enabled = g_getenv("TARNIK_TRACE_START") != nullptr;
    if (enabled) print_at(0, "main");
}

bool start_trace_enabled() {
    return enabled;
}

void start_trace(const char* format, ...) {
    if (!enabled) return;
    // Microseconds to milliseconds: 12,345 µs prints as +12.3 ms.
    const double ms = static_cast<double>(g_get_monotonic_time() - monotonic_start) / 1e3;
    va_list args;
    va_start(args, format);
    char* text = g_strdup_vprintf(format, args);
    va_end(args);
    print_at(ms, text);
    g_free(text);
}

void start_trace_page(WebKitWebView* view) {
    if (!enabled) return;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    // The signal's detail and the registered handler name must both match the name the page script
    // posts to, or no page stage arrives.
    g_signal_connect(content, "script-message-received::tarnikStart", G_CALLBACK(page_message),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler(content, "tarnikStart");
    WebKitUserScript* script =
        webkit_user_script_new(PAGE_SCRIPT, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                         start_trace("%s", load_event_name(event));
                     }),
                     nullptr);
    g_signal_connect(view, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) {
                         start_trace("view mapped");
                         // Returning FALSE leaves the event to the view's other map-event
                         // handlers.
                         return gboolean(FALSE);
                     }),
                     nullptr);
}

} // namespace tarnik
