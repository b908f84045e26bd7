#include "interface/logic/url_params.hpp"

#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <map>

namespace tarnik {
namespace {

TEST(FileParam, AcceptsHostPathsAndHttpUrlsOnly) {
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"https://example.org/p/a.jpg", true},
        {"http://example.org/a.jpg", true},
        {"/img/a.jpg", true},
        {"a.jpg", true},
        {"x/y/photo.jpg", true},
        {"a:b.jpg", true}, // a colon without a slash after it is a plain name
        {"", false},
        {"c:/a.jpg", false},
        {"ftp://h/a.jpg", false},
        {"HTTPS://x", false},
        {"file:///etc/passwd", false},
        {"photos/http://x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_param_accepted(c.value), c.accepted) << c.value;
}

TEST(FileParam, FileNameIsTheLastPathPart) {
    EXPECT_EQ(file_name_from_url("x/y/photo.jpg"), "photo.jpg");
    EXPECT_EQ(file_name_from_url("a.jpg"), "a.jpg");
    EXPECT_EQ(file_name_from_url("https://h/p/q.jpeg"), "q.jpeg");
    EXPECT_EQ(file_name_from_url("dir/"), "");
}

TEST(Overrides, ReadsNumbersAndLeavesTheRestAbsent) {
    const std::map<std::string, std::string, std::less<>> query = {
        {"az", "abc"}, {"pitch", "-2.5"}, {"roll", ""}, {"focal", "2.8e1"}, {"vis", "inf"}};
    Overrides overrides = read_overrides([&](std::string_view name) -> std::optional<std::string> {
        auto it = query.find(name);
        if (it == query.end()) return std::nullopt;
        return it->second;
    });
    EXPECT_FALSE(overrides.az);
    EXPECT_EQ(overrides.pitch, -2.5);
    EXPECT_FALSE(overrides.roll);
    EXPECT_EQ(overrides.focal, 28.0);
    EXPECT_FALSE(overrides.vis);
}

TEST(Overrides, UrlNumbersFollowTheDecimalGrammar) {
    EXPECT_EQ(parse_decimal("+12"), 12.0);
    EXPECT_EQ(parse_decimal(".5"), 0.5);
    EXPECT_EQ(parse_decimal("-1e-3"), -0.001);
    EXPECT_EQ(parse_decimal("1e3"), 1000.0);
    for (const char* bad : {"", "-", "nan", "-inf", "Infinity", "1e999", "12deg", " 1", "1,5"})
        EXPECT_FALSE(parse_decimal(bad)) << bad;
}

} // namespace
} // namespace tarnik
