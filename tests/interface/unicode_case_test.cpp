/*
 * Tests upper_case on hand-picked text, on bytes that are not valid UTF-8, and on every Unicode
 * scalar value against the character database. The reference mapping takes the simple uppercase
 * field of UnicodeData.txt and then lets the unconditional entries of SpecialCasing.txt override
 * it, so one character may become several. The exhaustive test encodes each code point with
 * append_utf8 and compares upper_case with that reference.
 */
#include "interface/logic/unicode_case.hpp"

#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarnik {
namespace {

TEST(UpperCase, FullMappingOfLatinGreekAndCyrillic) {
    struct Case {
        const char* text;
        const char* upper;
    };
    const Case cases[] = {
        {"", ""},
        {"Grosser Berg 2", "GROSSER BERG 2"},
        {"Großglockner", "GROSSGLOCKNER"},   // ß becomes two letters
        {"ﬁnsteraarhorn", "FINSTERAARHORN"}, // so does a ligature
        {"écrins ñ ø ÿ", "ÉCRINS Ñ Ø Ÿ"},    // ÿ's capital lies outside Latin-1
        {"āĉđ ǆ", "ĀĈĐ Ǆ"},                  // capitals and small letters alternating
        {"ŉ", "\u02bcN"},
        {"\u038c\u03bb\u03c5\u03bc\u03c0\u03bf\u03c2", // Όλυμπος
         "\u038c\u039b\u03a5\u039c\u03a0\u039f\u03a3"},
        {"ς σ ΐ", "Σ Σ \u0399\u0308\u0301"}, // final sigma; ΐ becomes three characters
        {"эльбрус ёлка", "ЭЛЬБРУС ЁЛКА"},
        {"𐐨", "𐐀"}, // four-byte UTF-8
        {"ÀÉ ΑΒ ДЖ", "ÀÉ ΑΒ ДЖ"},
        {"日本 ー", "日本 ー"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(upper_case(c.text), c.upper) << c.text;
}

// Invalid sequences are copied byte for byte while the ASCII letters around them are still raised,
// so "a\xffb" gives "A\xffB".
TEST(UpperCase, CopiesBytesThatAreNotUtf8) {
    const std::string cases[] = {
        "a\xff"
        "b",
        "\xc3",             // truncated
        "\xc0\xa1",         // overlong
        "\xed\xa0\x80",     // a surrogate
        "\xf4\x90\x80\x80", // above U+10FFFF
        "\xe9t\xe9",        // ISO 8859-1
    };
    const std::string expected[] = {"A\xff"
                                    "B",
                                    "\xc3",
                                    "\xc0\xa1",
                                    "\xed\xa0\x80",
                                    "\xf4\x90\x80\x80",
                                    "\xe9T\xe9"};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(upper_case(cases[i]), expected[i]) << i;
}

// The mapping read plainly from the character database the table was generated from.
std::map<char32_t, std::u32string> reference_mapping() {
    std::map<char32_t, std::u32string> mapping;
    // Turns space-separated hexadecimal code points into a string of them.
    auto codes = [](const std::string& text) {
        std::u32string out;
        std::istringstream in(text);
        std::string hex;
        while (in >> hex)
            out += static_cast<char32_t>(std::stoul(hex, nullptr, 16));
        return out;
    };
    std::ifstream data(TARNIK_UNICODE_DIR "/UnicodeData.txt");
    for (std::string line; std::getline(data, line);) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ';');)
            fields.push_back(field);
        // Field 12 holds the simple uppercase mapping; when it is empty the character has no entry
        // and maps to itself.
        if (fields.size() > 12 && !fields[12].empty())
            mapping[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] = codes(fields[12]);
    }
    std::ifstream special(TARNIK_UNICODE_DIR "/SpecialCasing.txt");
    for (std::string line; std::getline(special, line);) {
        // Drops the trailing comment before splitting on semicolons.
        line = line.substr(0, line.find('#'));
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string field; std::getline(in, field, ';');)
            fields.push_back(field);
        // code; lower; title; upper; and nothing but spaces after it: no condition.
        if (fields.size() != 5 || fields[4].find_first_not_of(' ') != std::string::npos) continue;
        // Read after UnicodeData.txt, so an unconditional full mapping replaces the simple one;
        // field 3 is the uppercase.
        mapping[static_cast<char32_t>(std::stoul(fields[0], nullptr, 16))] = codes(fields[3]);
    }
    return mapping;
}

TEST(UpperCase, EveryCodePointAgreesWithTheCharacterDatabase) {
    const auto mapping = reference_mapping();
    // An unreadable database file would leave the map empty, so the test stops here instead of
    // comparing against nothing.
    ASSERT_GT(mapping.size(), 1000u);
    std::size_t checked = 0;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        // Surrogates are not scalar values and have no UTF-8 form.
        if (code >= 0xD800 && code <= 0xDFFF) continue;
        std::string text;
        append_utf8(text, code);
        std::string expected;
        auto found = mapping.find(code);
        for (char32_t c : found == mapping.end() ? std::u32string(1, code) : found->second)
            append_utf8(expected, c);
        // ASSERT stops at the first mismatch and prints its code point in hex.
        ASSERT_EQ(upper_case(text), expected) << std::hex << static_cast<unsigned long>(code);
        ++checked;
    }
    // 0x110000 code points less the 0x800 surrogates, that is 1,112,064.
    EXPECT_EQ(checked, 0x110000u - 0x800u);
}

} // namespace
} // namespace tarnik
