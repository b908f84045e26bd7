#pragma once
// Upper-casing of UTF-8 text for case-insensitive search.

#include <string>
#include <string_view>

namespace tarnik {

// `text` in capitals by the full Unicode case mapping, independent of language, as a browser's
// toUpperCase does it: "straße" gives "STRASSE", "é" gives "É", "σ" gives "Σ". Bytes that are not
// well-formed UTF-8 are copied unchanged.
std::string upper_case(std::string_view text);

} // namespace tarnik
