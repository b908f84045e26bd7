#pragma once
// The Unicode upper-case mapping as tables, generated at build time from the Unicode character
// database (tools/unicode_upper_table.cmake). Read through upper_case (unicode_case.hpp).

#include <span>

namespace tarnik {

// A character that becomes up to three characters (or one, overriding its simple mapping);
// unused places of `upper` are 0. Sorted by `code`.
struct UpperSpecial {
    char32_t code;
    char32_t upper[3];
};

// The characters first, first + step, …, last map to themselves plus `delta`. Sorted by `first`,
// never overlapping.
struct UpperRun {
    char32_t first;
    char32_t last;
    int delta;
    int step; // 1, or 2 where capitals and small letters alternate
};

std::span<const UpperSpecial> upper_specials();
std::span<const UpperRun> upper_runs();

} // namespace tarnik
