/*
 * Builds pieces of JSON text. json_string escapes a byte string into a quoted literal, and
 * json_number writes a finite double through shortest() or gives null otherwise.
 */
#include "core/json_text.hpp"

#include "core/numbers.hpp"

#include <cmath>
#include <cstdio>

namespace tarnik {

std::string json_string(std::string_view text) {
    std::string out = "\"";
    // Reading the bytes as unsigned char keeps bytes from 0x80 up out of the c < 0x20 test, so
    // UTF-8 sequences pass through unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string json_number(double value) {
    return std::isfinite(value) ? shortest(value) : "null";
}

} // namespace tarnik
