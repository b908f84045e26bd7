#pragma once
// Calling into the browser from C++ without Asyncify: JavaScript functions that run C++ code
// on the page thread, promise continuations, and calls whose browser exceptions become values.

#include <emscripten/val.h>

#include <functional>
#include <initializer_list>
#include <string>

namespace tarnik::web {

using emscripten::val;
using JsHandler = std::function<void(val)>;

// A JavaScript function of one argument that runs `handler` with it. The function stays usable
// until release_js_function(id); later calls then do nothing.
struct JsFunction {
    val function;
    int id;
};
JsFunction js_function(JsHandler handler);
void release_js_function(int id);

// A JavaScript function that runs `handler` on its first call only and then releases itself.
val js_function_once(JsHandler handler);

// The outcome of a browser call or promise: its value, or the thrown or rejected value.
struct JsOutcome {
    bool ok;
    val value;
};

// Continues `promise` (or a plain value, taken as resolved) with `done` once it settles.
void when_settled(const val& promise, std::function<void(JsOutcome)> done);

// obj[method](args...), obj[name] and new ctor(args...), with an exception caught as a value.
JsOutcome try_call(const val& obj, const char* method, std::initializer_list<val> args = {});
JsOutcome try_get(const val& obj, const char* name);
JsOutcome try_new(const val& ctor, std::initializer_list<val> args = {});

// A debugging text of a browser value: name, message and stack for an error object, a string in
// double quotes, the text of a number, boolean or null, the JSON of a plain object.
std::string describe(const val& value);

// Reports failures that escape a callback into C++ on the console's error output, with a stack.
void install_error_hook();

} // namespace tarnik::web
