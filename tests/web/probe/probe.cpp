// A tiny page for the browser tests: one component on the virtual-page layer, and the bridge's
// calls exported to the test's JavaScript. Results of asynchronous calls go to a JavaScript
// callback as { ok, value }.

#include "interface/browser/bridge.hpp"
#include "interface/browser/dom.hpp"
#include "interface/browser/js.hpp"

#include <emscripten/bind.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace tarnik;
using namespace tarnik::web;

namespace {

// Appends `name` to the page's window.effectLog, which must already be an array. The test reads
// from it which effects ran and in what order.
void log_effect(const std::string& name) {
    val::global("window")["effectLog"].call<void>("push", val(name));
}

// Handlers are made once in the constructor, so every render passes the same handler objects.
struct Probe {
    explicit Probe(Root& r) : root(r) {
        on_field_input =
            make_handler([this](val e) { field.set(e["target"]["value"].as<std::string>()); });
        // Traps the WebAssembly instance from inside an event handler, for the tests of a crash.
        on_crash = make_handler([](val) { __builtin_trap(); });
    }

    VNode render() {
        root.effect("once", {}, [] {
            log_effect("once");
            return Cleanup{};
        });
        // The "once" effect has no inputs, "counter" depends on the count, and "items" depends
        // only on the list's size. So replacing the items with the same number of others does not
        // rerun "items".
        root.effect("counter", {counter.get()}, [] {
            log_effect("counter");
            return Cleanup{};
        });
        root.effect("items", {static_cast<std::int64_t>(items.get().size())}, [] {
            log_effect("items");
            return Cleanup{};
        });
        // Declared only while the label starts with "with": its input is a double, and its
        // cleanup runs when it changes and when a render no longer declares it.
        if (label.get().rfind("with", 0) == 0) {
            // For example, "with" gives the input 2.0 and "with a" gives 3.0. A label of another
            // length therefore reruns this effect and its cleanup.
            root.effect("conditional", {0.5 * static_cast<double>(label.get().size())}, [] {
                log_effect("conditional");
                return Cleanup{[] { log_effect("conditional cleanup"); }};
            });
        }
        VNode list = h("ul");
        for (const std::string& item : items.get())
            list = std::move(list).child(h("li").key(item).child(text(item)));
        // The field's text is set as a DOM property rather than an attribute, because the property
        // holds the input's current value.
        return h("div")
            .attr("id", "probe")
            .child(h("p").attr("id", "label").child(text(label.get())))
            .child(h("input")
                       .attr("id", "field")
                       .attr("type", "text")
                       .prop("value", field.get())
                       .on("input", on_field_input))
            .child(h("canvas").attr("id", "canvas").ref(canvas))
            .child(std::move(list))
            .child(h("button").attr("id", "crash").on("click", on_crash).child(text("crash")));
    }

    // `root` is declared before the State members, which are initialised from it in declaration
    // order.
    Root& root;
    State<std::string> label{root, "start"};
    State<std::string> field{root, ""};
    State<std::int64_t> counter{root, 0};
    State<std::vector<std::string>> items{root, {}};
    ElementRef canvas;
    Handler on_field_input;
    Handler on_crash;
};

// Global so that main and the exported functions reach the same component. Root's render callback
// dereferences it, so the first render must come after it is set.
std::unique_ptr<Probe> probe;

// The { ok, value } object handed to JavaScript callbacks.
val settled(bool ok, val value) {
    val result = val::object();
    result.set("ok", ok);
    result.set("value", value);
    return result;
}

void report_bytes(val callback, const Result<Bytes>& result) {
    if (!result) {
        callback(settled(false, val(result.error())));
        return;
    }
    // The bytes are handed to JavaScript as one string, one char per byte.
    std::string content(result.value().begin(), result.value().end());
    callback(settled(true, val(content)));
}

void set_label(std::string text_value) {
    probe->label.set(std::move(text_value));
}
void set_field(std::string value) {
    probe->field.set(std::move(value));
}
void bump() {
    probe->counter.set(probe->counter.get() + 1);
}
// Items as one comma-separated text; the empty text is the empty list.
void set_items(std::string csv) {
    std::vector<std::string> list;
    // An empty text gives the empty list. Because `start <= csv.size()`, a trailing comma yields a
    // last empty item: "a,b," gives "a", "b" and "".
    for (std::size_t start = 0; !csv.empty() && start <= csv.size();) {
        // The min turns npos into the end of the text, so the last item runs to the end.
        std::size_t comma = std::min(csv.find(',', start), csv.size());
        list.push_back(csv.substr(start, comma - start));
        start = comma + 1;
    }
    probe->items.set(std::move(list));
}
bool canvas_ref_present() {
    return probe->canvas.present();
}

void fetch(std::string url, val callback) {
    fetch_bytes(url, [callback](Result<Bytes> r) { report_bytes(callback, r); });
}
void read(val blob, val callback) {
    read_blob(blob, [callback](Result<Bytes> r) { report_bytes(callback, r); });
}
std::string css(std::string name, std::string fallback) {
    return css_var(name, fallback);
}
// Gives JavaScript null when nothing is stored.
val stored() {
    std::optional<std::string> text_value = store_get();
    return text_value ? val(*text_value) : val::null();
}
// The empty string means success; anything else is the error text.
std::string store(std::string text_value) {
    Status status = store_set(text_value);
    return status ? "" : status.error();
}
val delay(int ms) {
    return delay_promise(ms);
}
std::string offer(std::string content, std::string name, std::string mime) {
    Bytes bytes(content.begin(), content.end());
    Status status = download(bytes, name, mime);
    return status ? "" : status.error();
}
// Exported as "ctx2d", it tells only whether the canvas gives a 2D context.
bool has_ctx2d(val canvas) {
    return ctx2d(canvas).has_value();
}

} // namespace

// The error hook is installed first so that it covers the first render. Root is static so that it
// outlives main, as the Probe holds a reference to it, and render_now runs only after `probe`
// exists.
int main() {
    install_error_hook();
    static Root root(val::global("document")["body"], [] { return probe->render(); });
    probe = std::make_unique<Probe>(root);
    root.render_now();
}

// The JavaScript names are the bridge's own, not the C++ wrappers' names.
EMSCRIPTEN_BINDINGS(probe) {
    emscripten::function("set_label", &set_label);
    emscripten::function("set_field", &set_field);
    emscripten::function("bump", &bump);
    emscripten::function("set_items", &set_items);
    emscripten::function("canvas_ref_present", &canvas_ref_present);
    emscripten::function("fetch_bytes", &fetch);
    emscripten::function("read_blob", &read);
    emscripten::function("css_var", &css);
    emscripten::function("store_get", &stored);
    emscripten::function("store_set", &store);
    emscripten::function("delay_promise", &delay);
    emscripten::function("download", &offer);
    emscripten::function("ctx2d", &has_ctx2d);
}
