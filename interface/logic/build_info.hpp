#pragma once
// What the build says about the program: its version and the project's address, both set once
// in the top-level CMakeLists.txt (the address with -DTARNIK_PROJECT_URL=..., or make web
// PROJECT_URL=...).

#include <string_view>

namespace tarnik {

inline constexpr std::string_view VERSION = TARNIK_VERSION;
inline constexpr std::string_view VERSION_LINE = "tarnik " TARNIK_VERSION " · build dev";
// Empty when the build names no address; the page then shows its subtitle as plain text rather
// than as a link to nowhere.
inline constexpr std::string_view PROJECT_URL = TARNIK_PROJECT_URL;

} // namespace tarnik
