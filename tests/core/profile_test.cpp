/*
 * Tests the distortion profile store. parse_prefs turns preferences text into named k0, k1 and x0
 * profiles, write_prefs writes them back in the same format, and fmt_g formats each number.
 * check_profile_name and profile_name govern the names. Most tests are case tables; write_prefs is
 * checked both against exact text and by reading its output back through parse_prefs.
 */
#include "core/numbers.hpp"
#include "core/profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace tarnik {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

struct Expected {
    std::string name;
    double k0, k1, x0;
};

// Numbers are compared exactly, since each is parsed from the same decimal text; the size
// assertion returns before any index could go out of range.
void expect_profiles(const ProfileList& got, const std::vector<Expected>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << "entry " << i;
        EXPECT_EQ(got[i].profile.k0, want[i].k0) << want[i].name;
        EXPECT_EQ(got[i].profile.k1, want[i].k1) << want[i].name;
        EXPECT_EQ(got[i].profile.x0, want[i].x0) << want[i].name;
    }
}

TEST(ParsePrefs, ReadsLinesAsTheRulesSay) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<Expected> want;
    };
    // A profile is kept only once k0, k1 and x0 all hold finite values. A section starts with
    // "[./" at the very start of a line, and its name runs to the last "]"; any other line in
    // brackets ends the current profile. Key lines split at the first colon with blanks trimmed,
    // and an unreadable value leaves the earlier one in place.
    const std::vector<Case> cases = {
        {"plain profile", "[./a]\nk0:1\nk1:2\nx0:3\n", {{"a", 1, 2, 3}}},
        {"no final line feed", "[./a]\nk0:1\nk1:2\nx0:3", {{"a", 1, 2, 3}}},
        {"CRLF and trailing blanks", "[./a] \r\nk0:1\r\nk1:2\t\r\nx0:3 \r\n", {{"a", 1, 2, 3}}},
        {"blanks around key and value",
         "[./a]\n  k0 :  -1.5e-3  \nk1:+2\nx0:\t3\n",
         {{"a", -1.5e-3, 2, 3}}},
        {"only k0 and k1 is dropped", "[./a]\nk0:1\nk1:2\n", {}},
        {"k0:nan is dropped", "[./a]\nk0:nan\nk1:2\nx0:3\n", {}},
        {"infinite value is dropped", "[./a]\nk0:1\nk1:-inf\nx0:3\n", {}},
        {"later line overrides", "[./a]\nk0:1\nk1:2\nx0:3\nk0:4\n", {{"a", 4, 2, 3}}},
        {"unparsable value keeps the earlier one",
         "[./a]\nk0:1\nk1:2\nx0:3\nk0:1,5\nk0:\n",
         {{"a", 1, 2, 3}}},
        {"keys are case-sensitive and split at the first colon",
         "[./a]\nk0:1\nk1:2\nx0:3\nK0:9\nk1 x:9\nx0:9:9\nk0\n",
         {{"a", 1, 2, 3}}},
        {"key lines before the first section",
         "k0:1\nk1:2\nx0:3\n[./a]\nk0:4\nk1:5\nx0:6\n",
         {{"a", 4, 5, 6}}},
        {"key lines after [.] are ignored", "[./a]\nk0:1\nk1:2\n[.]\nx0:3\n", {}},
        {"other section ends the profile", "[./a]\nk0:1\n[x]\nk1:2\nx0:3\n", {}},
        {"[] is a section too", "[./a]\nk0:1\nk1:2\n[]\nx0:3\n", {}},
        {"comments are skipped", "; x0:0\n[./a]\n;k0:9\nk0:1\nk1:2\nx0:3\n", {{"a", 1, 2, 3}}},
        {"indented section is a key line",
         "[./a]\nk0:1\nk1:2\nx0:3\n [./b]\nk0:7\n",
         {{"a", 7, 2, 3}}},
        {"lone bracket lines are key lines",
         "[./a]\n[\n[./b\nk0:1\nk1:2\nx0:3\n",
         {{"a", 1, 2, 3}}},
        {"empty name", "[./]\nk0:1\nk1:2\nx0:3\n", {{"", 1, 2, 3}}},
        {"name up to the last bracket", "[./a]b] \nk0:1\nk1:2\nx0:3\n", {{"a]b", 1, 2, 3}}},
        {"duplicates stay in text order",
         "[./b]\nk0:1\nk1:1\nx0:1\n[./a]\nk0:2\nk1:2\nx0:2\n[./b]\nk0:3\nk1:3\nx0:3\n",
         {{"b", 1, 1, 1}, {"a", 2, 2, 2}, {"b", 3, 3, 3}}},
        {"incomplete profile between complete ones",
         "[./a]\nk0:1\nk1:1\nx0:1\n[./b]\nk0:2\n[./c]\nk0:3\nk1:3\nx0:3\n",
         {{"a", 1, 1, 1}, {"c", 3, 3, 3}}},
        {"empty text", "", {}},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output.
        SCOPED_TRACE(c.what);
        expect_profiles(parse_prefs(c.text), c.want);
    }
}

TEST(FmtG, WritesTheProfileNumberForms) {
    struct Case {
        double value;
        const char* text;
    };
    // Uses the shortest digits that read back exactly. Notation is fixed from 1e-4 up to below
    // 1e15; otherwise it has an exponent with a sign and at least two digits. Both zeros print as
    // 0, and non-finite values as NaN, inf and -inf.
    const Case cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {3.0, "3"},
        {-7, "-7"},
        {1234, "1234"},
        {999999999999999, "999999999999999"},
        {0.0001, "0.0001"},
        {0.00009, "9e-05"},
        {0.00001, "1e-05"},
        {0.0000000123, "1.23e-08"},
        {4.5e-05, "4.5e-05"},
        {-3.3e-7, "-3.3e-07"},
        {456.75, "456.75"},
        {-0.0123, "-0.0123"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789012.5, "123456789012.5"},
        {1e15, "1e+15"},
        {1234567890123456.8, "1.2345678901234568e+15"},
        {-2e20, "-2e+20"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {NaN, "NaN"},
        {INF, "inf"},
        {-INF, "-inf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt_g(c.value), c.text);
        // Only finite values must parse back to the same double; -0.0 passes because it compares
        // equal to 0.
        if (std::isfinite(c.value)) {
            auto back = parse_f64(c.text);
            ASSERT_TRUE(back) << c.text;
            EXPECT_EQ(*back, c.value) << c.text;
        }
    }
}

TEST(WritePrefs, WritesHeaderAndSections) {
    // A ProfileList entry holds a name, then k0, k1 and x0 in that order.
    ProfileList profiles = {{"ACME_X100_23.00_mm", {-0.0123, 4.5e-05, 0}}};
    // Three comment lines, the empty root section "[.]", then each profile's section followed by a
    // blank line and its three keys.
    EXPECT_EQ(write_prefs(profiles), "; FLTK preferences file format 1.0\n"
                                     "; vendor: org.vormak\n"
                                     "; application: tarnik/DistortionProfiles\n"
                                     "\n"
                                     "[.]\n"
                                     "\n"
                                     "\n"
                                     "[./ACME_X100_23.00_mm]\n"
                                     "\n"
                                     "k0:-0.0123\n"
                                     "k1:4.5e-05\n"
                                     "x0:0\n");
    // With no profiles only the header is written, and it reads back as nothing.
    EXPECT_TRUE(parse_prefs(write_prefs({})).empty());
}

TEST(WritePrefs, ReadsBackWhatItWrote) {
    // Names with a bracket inside, an empty name, non-ASCII text with a semicolon and a colon, and
    // a repeated name, all with extreme values, must survive writing and reading in order.
    ProfileList profiles = {
        {"A", {0.1 + 0.2, -1e-300, 1e15}},
        {"a]b", {1, 2, 3}},
        {"", {-4.5e-05, 123456.789, -0.0}},
        {"Caméra ; x0:1", {5e-324, -1.7976931348623157e308, 7}},
        {"A", {9, 9, 9}},
    };
    ProfileList back = parse_prefs(write_prefs(profiles));
    ASSERT_EQ(back.size(), profiles.size());
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        EXPECT_EQ(back[i].name, profiles[i].name);
        EXPECT_EQ(back[i].profile.k0, profiles[i].profile.k0);
        EXPECT_EQ(back[i].profile.k1, profiles[i].profile.k1);
        EXPECT_EQ(back[i].profile.x0, profiles[i].profile.x0);
    }
}

TEST(ProfileName, ValidityRules) {
    struct Case {
        std::string name;
        bool valid;
    };
    // The length limit is 255 bytes, counting leading and trailing blanks: "é" takes two bytes, so
    // 253 x's plus it fit and 254 do not. Names made only of blanks, including non-ASCII spaces,
    // are invalid. So are names holding a slash, a backslash, or a control character such as tab,
    // NUL, DEL, U+0085 or U+009F. A no-break space inside a name is accepted.
    const std::vector<Case> cases = {
        {"A", true},
        {"  A  ", true},
        {"Caméra 24-70", true},
        {std::string(255, 'x'), true},
        {std::string(256, 'x'), false},
        {std::string(253, 'x') + "é", true},
        {std::string(254, 'x') + "é", false},
        {"  " + std::string(254, 'x'), false},
        {"", false},
        {" \t ", false},
        {"a/b", false},
        {"a\\b", false},
        {"a\tb", false},
        {std::string("a\0b", 3), false},
        {"a\x7f", false},
        {"a\u0085b", false},
        {"a\u009f", false},
        {"a\u00a0b", true},
        {"\u00a0\u3000\u2009", false},
    };
    for (const auto& c : cases) {
        auto status = check_profile_name(c.name);
        EXPECT_EQ(status.ok(), c.valid) << "'" << c.name << "'";
        if (!status) {
            // Every rejection gives the same message.
            EXPECT_EQ(status.error(), "invalid profile name");
        }
    }
}

TEST(ProfileName, FormsTheAutomaticName) {
    // Maker, model and the focal length to two decimals, joined by underscores and ending in _mm;
    // 23.456 rounds to 23.46.
    EXPECT_EQ(profile_name("ACME", "X100", 23), "ACME_X100_23.00_mm");
    EXPECT_EQ(profile_name("ACME", "X 100", 23.456), "ACME_X 100_23.46_mm");
    EXPECT_EQ(profile_name("", "X100", 23), std::nullopt);
    EXPECT_EQ(profile_name("ACME", "", 23), std::nullopt);
    // Zero, negative and non-finite focal lengths give no name.
    for (double focal : {0.0, -5.0, NaN, INF})
        EXPECT_EQ(profile_name("ACME", "X100", focal), std::nullopt) << focal;
    // The formed name must itself pass the name rules: a slash fails, and 250 A's plus
    // "_X100_23.00_mm" make 264 bytes, over 255.
    EXPECT_EQ(profile_name("ACME", "X/100", 23), std::nullopt);
    EXPECT_EQ(profile_name(std::string(250, 'A'), "X100", 23), std::nullopt);
}

} // namespace
} // namespace tarnik
