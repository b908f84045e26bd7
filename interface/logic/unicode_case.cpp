/*
 * Upper-cases UTF-8 text one code point at a time. ASCII bytes are mapped inline, and other
 * sequences are decoded strictly. Decoded code points are looked up first in the sorted special
 * table, which can give up to three characters, and then in the sorted run table, which adds a
 * delta. Bytes that do not decode are copied one at a time, so the output never loses input.
 */
#include "interface/logic/unicode_case.hpp"

#include "core/numbers.hpp"
#include "interface/logic/unicode_upper_table.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

namespace tarnik {

namespace {

struct Decoded {
    char32_t code;
    std::size_t length; // bytes
};

// The well-formed UTF-8 sequence at the start of `text`: no overlong forms, no surrogates,
// nothing above U+10FFFF.
std::optional<Decoded> decode(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length = 0;
    char32_t code = 0;
    char32_t min = 0;
    if (lead < 0x80) return Decoded{lead, 1};
    // Leads 0xC0 and 0xC1 fall outside this range; they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut short at the end of the text is refused, and its lead byte is then copied as
    // is.
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Catches the overlong and out-of-range forms the lead ranges let through: E0 80 80 decodes to
    // 0, below the minimum 0x800.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Decoded{code, length};
}

void append_upper(std::string& out, char32_t code) {
    auto specials = upper_specials();
    // Binary search in the table sorted by code; a match replaces the simple mapping entirely.
    auto special = std::lower_bound(specials.begin(), specials.end(), code,
                                    [](const UpperSpecial& s, char32_t c) { return s.code < c; });
    if (special != specials.end() && special->code == code) {
        for (char32_t upper : special->upper)
            if (upper != 0) append_utf8(out, upper);
        return;
    }
    auto runs = upper_runs();
    // Finds the first run starting after code; stepping back gives the last run starting at or
    // before it.
    auto run = std::upper_bound(runs.begin(), runs.end(), code,
                                [](char32_t c, const UpperRun& r) { return c < r.first; });
    if (run != runs.begin()) {
        --run;
        // With step 2 and first 0x100, 0x100 maps and 0x101 keeps itself.
        if (code <= run->last && (code - run->first) % static_cast<char32_t>(run->step) == 0)
            code = static_cast<char32_t>(static_cast<long>(code) + run->delta);
    }
    append_utf8(out, code);
}

} // namespace

std::string upper_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        unsigned char lead = static_cast<unsigned char>(text.front());
        if (lead < 0x80) {
            out += static_cast<char>(lead >= 'a' && lead <= 'z' ? lead - ('a' - 'A') : lead);
            text.remove_prefix(1);
            continue;
        }
        std::optional<Decoded> decoded = decode(text);
        if (!decoded) {
            // One byte is copied and decoding resumes at the next one.
            out += text.front();
            text.remove_prefix(1);
            continue;
        }
        append_upper(out, decoded->code);
        text.remove_prefix(decoded->length);
    }
    return out;
}

} // namespace tarnik
