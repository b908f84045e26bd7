/*
 * Parses and formats numbers as text and turns bytes into UTF-8, with no state shared between
 * calls. parse_f64_prefix strips a leading "+" and hands the rest to fast_float; parse_f64 adds a
 * whole-text check on top of it, and parse_decimal adds refusal of words and of results that are
 * not finite on top of that. fixed formats through snprintf and fixed_width pads its result, while
 * shortest takes {fmt}'s shortest round-trip text and rewrites any exponent form positionally.
 * append_utf8 encodes one code point; latin1_to_utf8 and utf8_lossy convert whole byte strings
 * with it or the same bit layout.
 */
#include "core/numbers.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fast_float/fast_float.h>
#include <fmt/compile.h>

namespace tarnik {

std::optional<double> parse_f64_prefix(std::string_view text, std::size_t& consumed) {
    // fast_float takes a leading "-" but not "+"; a "+" directly before another sign is no number.
    std::size_t skip = 0;
    if (!text.empty() && text[0] == '+') {
        // "++5" and "+-5" are refused here, while "+5" only sets skip so that fast_float sees "5".
        if (text.size() > 1 && (text[1] == '+' || text[1] == '-')) return std::nullopt;
        skip = 1;
    }
    double value = 0;
    const char* first = text.data() + skip;
    const char* last = text.data() + text.size();
    auto answer = fast_float::from_chars(first, last, value);
    if (answer.ec != std::errc() || answer.ptr == first) return std::nullopt;
    // Measured from the original start, so a skipped "+" counts: for "+2.5x" consumed is 4.
    consumed = static_cast<std::size_t>(answer.ptr - text.data());
    return value;
}

std::optional<double> parse_f64(std::string_view text) {
    std::size_t consumed = 0;
    auto value = parse_f64_prefix(text, consumed);
    // Any trailing byte fails the whole text, so "1.5 " is no number.
    if (!value || consumed != text.size()) return std::nullopt;
    return value;
}

std::optional<double> parse_decimal(std::string_view text) {
    // The words are refused before parsing, and an overflow to infinity after it.
    std::string_view body = text;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    // A letter right after the optional sign refuses "inf", "-nan" and the like, and a bare sign
    // is refused as empty; the full text, sign included, is parsed next.
    if (body.empty() || std::isalpha(static_cast<unsigned char>(body[0]))) return std::nullopt;
    std::optional<double> value = parse_f64(text);
    // Rejects values that came out infinite, such as from "1e400".
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::string_view trim(std::string_view text) {
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

static std::string non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    return value < 0 ? "-inf" : "inf";
}

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value)) return non_finite_text(value);
    // The C library's conversion is exact, like the shortest-digits one, and keeps the module
    // free of run-time format parsing.
    int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
    return text;
}

std::string fixed_width(double value, int width, int decimals) {
    std::string text = fixed(value, decimals);
    // A width of zero or less, or text already at least that wide, leaves the text as is;
    // fixed_width(3.14159, 8, 2) gives "    3.14".
    if (text.size() < static_cast<std::size_t>(std::max(width, 0))) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    }
    return text;
}

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    std::string text = std::to_string(count);
    text += ' ';
    text += count == 1 ? one : many;
    return text;
}

std::string grouped(std::size_t count) {
    const std::string digits = std::to_string(count);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit with a multiple of three digits still to come: "1204" has
        // 3 left at index 1, giving "1,204".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string shortest(double value) {
    if (!std::isfinite(value)) return non_finite_text(value);
    std::string text = fmt::format(FMT_COMPILE("{}"), value);
    auto e = text.find('e');
    if (e == std::string::npos) return text;
    // Rewrite d.ddde±x positionally.
    int exponent = std::stoi(text.substr(e + 1));
    std::string mantissa = text.substr(0, e);
    std::string sign;
    if (mantissa[0] == '-') {
        sign = "-";
        mantissa.erase(0, 1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    int point = 1 + exponent; // digits before the decimal point
    std::string out;
    if (point <= 0) {
        out = "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out = digits + std::string(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out = digits.substr(0, static_cast<std::size_t>(point)) + "." +
              digits.substr(static_cast<std::size_t>(point));
    }
    return sign + out;
}

void append_utf8(std::string& out, char32_t cp) {
    // The byte count follows the code point: one below 0x80, two below 0x800, three below 0x10000,
    // else four; U+FFFD becomes EF BF BD.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string latin1_to_utf8(std::string_view bytes) {
    // Each byte from 0x80 up becomes two; counting them first sizes the text exactly, and the
    // common all-ASCII text is a plain copy.
    std::size_t high = 0;
    for (unsigned char c : bytes)
        high += c >> 7;
    if (high == 0) return std::string(bytes);
    std::string out(bytes.size() + high, '\0');
    char* next = out.data();
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            *next++ = static_cast<char>(c);
        } else {
            *next++ = static_cast<char>(0xC0 | (c >> 6));
            *next++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string utf8_lossy(std::string_view bytes) {
    // Each maximal invalid subpart becomes one U+FFFD, as in the WHATWG decoder.
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        unsigned char c = byte(i);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        std::size_t need = 0;
        // Bounds for the first continuation byte only; later ones always take 80 to BF.
        unsigned char lo = 0x80, hi = 0xBF;
        // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes 80 to BF, fall to the else
        // branch and become one U+FFFD each.
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            // E0 needs A0 or more and F0 needs 90 or more to refuse overlong forms; ED stops at 9F
            // to keep out surrogates and F4 at 8F to stay within U+10FFFF.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            append_utf8(out, 0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool valid = true;
        for (std::size_t k = 0; k < need; ++k, ++j) {
            unsigned char first_lo = k == 0 ? lo : 0x80;
            unsigned char first_hi = k == 0 ? hi : 0xBF;
            // On failure j stays on the offending byte, which is then read again as a new start:
            // E2 82 41 gives one U+FFFD for E2 82, then "A".
            if (j >= n || byte(j) < first_lo || byte(j) > first_hi) {
                valid = false;
                break;
            }
        }
        if (valid) {
            out.append(bytes.substr(i, j - i));
        } else {
            append_utf8(out, 0xFFFD);
        }
        i = j;
    }
    return out;
}

} // namespace tarnik
