#pragma once
// Start-up timings on stderr, for finding where a window's start goes: with TARNIK_TRACE_START
// set, each stage prints "start: +MS ms STAGE", MS counted from start_trace_begin (the program's
// main). Unset, every call returns at once.

#include <webkit2/webkit2.h>

namespace tarnik {

// Reads the environment and takes the clocks; call first thing in main.
void start_trace_begin();

bool start_trace_enabled();

// One stage, printf-style.
void start_trace(const char* format, ...) G_GNUC_PRINTF(1, 2);

// Reports the view's load events and the page's own milestones (its first script, the module's
// compile and instantiation, DOMContentLoaded, the hill-database line and the next frame, and
// each file's fetch as the page timed it). Call before the view loads anything.
void start_trace_page(WebKitWebView* view);

} // namespace tarnik
