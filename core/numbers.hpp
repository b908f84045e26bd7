#pragma once
// Number text in one place for the native and the WebAssembly build (whose libc++ has no
// floating-point to_chars/from_chars): parsing through fast_float, formatting through {fmt}.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tarnik {

// Radians per degree: the one conversion factor between the core's radians and the degrees
// of files, URL parameters and controls.
inline constexpr double RAD_PER_DEG = 0.017453292519943295;
inline constexpr double PI = 3.141592653589793;
inline constexpr double TWO_PI = 6.283185307179586;

// Longest prefix of `text` in the decimal grammar (optional sign, digits with optional point
// and fraction, optional exponent; the words inf, infinity and nan in any case). Returns the
// value and sets `consumed` to its length, or nothing when no non-empty prefix parses.
std::optional<double> parse_f64_prefix(std::string_view text, std::size_t& consumed);

// The whole of `text` in that grammar, or nothing.
std::optional<double> parse_f64(std::string_view text);

// A number as a user types it into a field or a URL: the whole text in the decimal grammar
// (optional sign, digits, optional fraction, optional exponent; no words such as inf or nan) and
// finite. Anything else is nothing.
std::optional<double> parse_decimal(std::string_view text);

// White space at both ends removed (ASCII white space).
std::string_view trim(std::string_view text);

// Fixed notation with `decimals` digits after the point, rounded to nearest; "NaN", "inf" and
// "-inf" for values that are not finite (the forms every message and log line uses).
std::string fixed(double value, int decimals);

// Fixed notation right-aligned in `width` characters.
std::string fixed_width(double value, int width, int decimals);

// Shortest decimal text that reads back to the same double, always positional (never an
// exponent): 0.00001, 360, 0.5; "NaN", "inf", "-inf" for values that are not finite.
std::string shortest(double value);

// A count with its noun: "1 marker", "0 markers", "21324 peaks".
std::string counted(std::size_t count, std::string_view one, std::string_view many);

// "1,204": thousands grouped with commas.
std::string grouped(std::size_t count);

// Appends the UTF-8 form of the code point `cp` (at most U+10FFFF, not a surrogate).
void append_utf8(std::string& out, char32_t cp);

// Bytes read as ISO 8859-1, each becoming the code point of the same value, as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

// Bytes decoded as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

} // namespace tarnik
