#pragma once
// JSON text pieces for the files and command output this program writes.

#include <string>
#include <string_view>

namespace tarnik {

// A JSON string literal: quote, backslash and control characters escaped, other bytes as they
// are (the caller passes UTF-8).
std::string json_string(std::string_view text);

// A JSON number in shortest form, or null when it is not finite.
std::string json_number(double value);

} // namespace tarnik
