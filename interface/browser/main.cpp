// Placeholder entry that proves the WebAssembly pipeline: it replaces the page's body text.
#include <emscripten/val.h>

#include <string>

int main() {
  emscripten::val::global("document")["body"].set("textContent", std::string("tarnik"));
}
