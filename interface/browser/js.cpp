/*
 * Maps integer ids to C++ handlers so that JavaScript can reach them: the external helpers receive
 * an id, and the page calls back through the exported tarnik_dispatch with that id and one value.
 * Entries marked once are removed as they run; others stay until release_js_function. The try_
 * functions pass object, name and arguments to JavaScript helpers that return an object with ok
 * and value, which outcome_of unpacks into a JsOutcome.
 */
#include "interface/browser/js.hpp"

#include <emscripten/bind.h>

#include <unordered_map>
#include <utility>

extern "C" {
emscripten::EM_VAL tarnik_js_function(int id);
void tarnik_js_then(emscripten::EM_VAL promise, int id);
emscripten::EM_VAL tarnik_js_try_call(emscripten::EM_VAL obj, emscripten::EM_VAL name,
                                      emscripten::EM_VAL args);
emscripten::EM_VAL tarnik_js_try_get(emscripten::EM_VAL obj, emscripten::EM_VAL name);
emscripten::EM_VAL tarnik_js_try_new(emscripten::EM_VAL ctor, emscripten::EM_VAL args);
emscripten::EM_VAL tarnik_js_describe(emscripten::EM_VAL value);
void tarnik_js_install_error_hook();
}

namespace tarnik::web {

namespace {

struct Entry {
    JsHandler handler;
    bool once;
};

// A function-local static exists on first use, whatever order static initialisers run in.
std::unordered_map<int, Entry>& table() {
    static std::unordered_map<int, Entry> entries;
    return entries;
}

// Ids start at 1 and only grow, so a released id is never given to a later handler.
int next_id = 1;

int add_entry(JsHandler handler, bool once) {
    int id = next_id++;
    table().emplace(id, Entry{std::move(handler), once});
    return id;
}

void dispatch(int id, val arg) {
    auto it = table().find(id);
    // An unknown id does nothing; this is how calls after a release become no-ops.
    if (it == table().end()) return;
    // The handler runs from a copy (or the moved-out one-shot entry) so that it may release its
    // own entry or add others while it runs.
    JsHandler handler;
    if (it->second.once) {
        handler = std::move(it->second.handler);
        table().erase(it);
    } else {
        handler = it->second.handler;
    }
    handler(std::move(arg));
}

val array_of(std::initializer_list<val> items) {
    val array = val::array();
    for (const val& item : items)
        array.call<void>("push", item);
    return array;
}

JsOutcome outcome_of(emscripten::EM_VAL handle) {
    // The helper returns a new handle, which this val takes over and frees.
    val result = val::take_ownership(handle);
    return JsOutcome{result["ok"].as<bool>(), result["value"]};
}

} // namespace

JsFunction js_function(JsHandler handler) {
    int id = add_entry(std::move(handler), false);
    return JsFunction{val::take_ownership(tarnik_js_function(id)), id};
}

void release_js_function(int id) {
    table().erase(id);
}

val js_function_once(JsHandler handler) {
    return val::take_ownership(tarnik_js_function(add_entry(std::move(handler), true)));
}

void when_settled(const val& promise, std::function<void(JsOutcome)> done) {
    // A one-shot entry: the JavaScript side calls it once with an object holding ok and value.
    int id = add_entry(
        [done = std::move(done)](val settled) {
            done(JsOutcome{settled["ok"].as<bool>(), settled["value"]});
        },
        true);
    tarnik_js_then(promise.as_handle(), id);
}

JsOutcome try_call(const val& obj, const char* method, std::initializer_list<val> args) {
    return outcome_of(
        tarnik_js_try_call(obj.as_handle(), val(method).as_handle(), array_of(args).as_handle()));
}

JsOutcome try_get(const val& obj, const char* name) {
    return outcome_of(tarnik_js_try_get(obj.as_handle(), val(name).as_handle()));
}

JsOutcome try_new(const val& ctor, std::initializer_list<val> args) {
    return outcome_of(tarnik_js_try_new(ctor.as_handle(), array_of(args).as_handle()));
}

std::string describe(const val& value) {
    return val::take_ownership(tarnik_js_describe(value.as_handle())).as<std::string>();
}

void install_error_hook() {
    tarnik_js_install_error_hook();
}

} // namespace tarnik::web

EMSCRIPTEN_BINDINGS(tarnik_callbacks) {
    // Exports dispatch under the name the JavaScript helpers call with an id and a value.
    emscripten::function("tarnik_dispatch", &tarnik::web::dispatch);
}
