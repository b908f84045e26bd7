/*
 * Tests the handling of URL parameters: which `file` values are accepted, the file name taken from
 * them, the numeric overrides, percent-encoding, and the view link round trip. split_query and
 * lookup_in act like a browser reading the link. They turn the query from view_link_query into a
 * map and give read_overrides a lookup over it. The resulting overrides can then be fed to
 * open_photo on a fresh PageState. The round-trip test compares every view number of the made and
 * the opened panorama, then the projected peak positions of both.
 */
#include "interface/logic/url_params.hpp"

#include "core/numbers.hpp"
#include "interface/logic/photo_actions.hpp"
#include "interface/logic/view_lists.hpp"
#include "tests/support/fixtures.hpp"
#include "tests/support/image_bytes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace tarnik {
namespace {

TEST(FileParam, AcceptsHostPathsAndHttpUrlsOnly) {
    struct Case {
        const char* value;
        bool accepted;
    };
    // Accepted are lower-case http and https URLs and plain paths, relative or absolute. Rejected
    // are the empty value, a letter-and-colon prefix followed by a slash, every other scheme, an
    // upper-case scheme and a scheme that appears after a path segment.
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
    // A trailing slash leaves an empty name rather than the directory's name.
    EXPECT_EQ(file_name_from_url("dir/"), "");
}

TEST(Overrides, ReadsNumbersAndLeavesTheRestAbsent) {
    const std::map<std::string, std::string, std::less<>> query = {
        {"az", "abc"}, {"pitch", "-2.5"}, {"roll", ""}, {"focal", "2.8e1"}, {"vis", "inf"}};
    // The lookup returns nullopt for a name the query lacks, which read_overrides must treat the
    // same as a value that does not parse.
    Overrides overrides = read_overrides([&](std::string_view name) -> std::optional<std::string> {
        auto it = query.find(name);
        if (it == query.end()) return std::nullopt;
        return it->second;
    });
    // "abc", "" and "inf" each leave their field empty instead of failing the whole read, while
    // "2.8e1" shows that exponent notation is accepted and gives 28.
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
    // Rejected are an empty or sign-only text, non-finite words, "1e999" (too large for a double),
    // trailing units, leading space and a decimal comma.
    for (const char* bad : {"", "-", "nan", "-inf", "Infinity", "1e999", "12deg", " 1", "1,5"})
        EXPECT_FALSE(parse_decimal(bad)) << bad;
}

using Query = std::map<std::string, std::string, std::less<>>;

// Each '%' followed by two characters is replaced by the byte those hex digits give, so "%3D"
// becomes '='. A '%' too near the end is copied as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The query split as a browser's URLSearchParams splits it (no "+" appears in ours).
Query split_query(std::string_view query) {
    // Pairs are split at '&' and then at the first '='. A name that occurs twice keeps its last
    // value, because operator[] overwrites.
    Query out;
    while (!query.empty()) {
        std::string_view pair = query.substr(0, query.find('&'));
        // For the last pair find returns npos, so the pair is the whole rest; min keeps the
        // removal within the view, which empties it and ends the loop.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        std::size_t eq = pair.find('=');
        out[std::string(pair.substr(0, eq))] = percent_decode(pair.substr(eq + 1));
    }
    return out;
}

// The lookup captures the map by reference, so it must be used while that map is alive, as
// read_overrides does at once.
UrlLookup lookup_in(const Query& query) {
    return [&query](std::string_view name) -> std::optional<std::string> {
        auto it = query.find(name);
        if (it == query.end()) return std::nullopt;
        return it->second;
    };
}

TEST(PercentEncode, KeepsUnreservedBytesAndSlashes) {
    // '/' and '.' stay as they are; space, '&' and '=' are encoded so that the name cannot split
    // the query.
    EXPECT_EQ(percent_encode("photos/a b&c=d.jpg"), "photos/a%20b%26c%3Dd.jpg");
    // Non-ASCII text is encoded byte by byte as UTF-8, so 'ü' becomes %C3%BC.
    EXPECT_EQ(percent_encode("Piz Palü?#"), "Piz%20Pal%C3%BC%3F%23");
    // Only the scheme's and the port's colons are encoded; "~", "_" and "-" are unreserved and
    // stay.
    EXPECT_EQ(percent_encode("https://h:8/x~y_z-1.jpg"), "https%3A//h%3A8/x~y_z-1.jpg");
}

// A view made by hand (as a fit leaves it), carried by the link into a fresh page that opens the
// same photo: every number of the view comes back, and the same peaks stand at the same places.
TEST(ViewLink, AFreshPageOpeningThePhotoWithTheLinkShowsTheSameView) {
    struct Case {
        const char* name;
        ProjectionType type;
        std::uint32_t w, h;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"fetched landscape photo", ProjectionType::Rectilinear, 4000, 3000,
         "photos/Zermatt 1.jpg"},
        {"portrait from disk", ProjectionType::Rectilinear, 3000, 4000, ""},
        {"cylindrical panorama", ProjectionType::Cylindrical, 12000, 2000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Values with many digits show whether the link keeps full precision rather than a rounded
        // display value.
        Panorama made = testing::shipped_panorama(45.9833, 7.7846, 3089);
        made.view_lat = 45.98761234 * RAD_PER_DEG;
        made.view_lon = 7.74923456 * RAD_PER_DEG;
        made.view_height = 2581.5;
        ViewParams& p = made.params;
        p.c_view = 201.123456789 * RAD_PER_DEG;
        p.c_pitch = 3.25 * RAD_PER_DEG;
        p.c_roll = -0.731 * RAD_PER_DEG;
        p.scale = 3377.77;
        p.k0 = -0.0123;
        p.k1 = 0.00456;
        p.x0 = 12.5;
        made.height_dist_ratio = 0.042;
        // The projection is set after the params so that it acts on the final view.
        set_projection(made, c.type);

        PageState state;
        state.image_w = c.w;
        state.image_h = c.h;
        state.image_file = std::make_shared<const PhotoFile>(
            PhotoFile{image_bytes::build_jpeg({}), "Zermatt 1.jpg", c.url});
        const std::string query = view_link_query(state, made);
        Query parsed = split_query(query);
        // A photo fetched by URL carries `file`, and one opened from disk (empty url) carries
        // none.
        EXPECT_EQ(parsed.count("file"), c.url.empty() ? 0u : 1u);
        if (!c.url.empty()) {
            EXPECT_EQ(parsed["file"], c.url);
        }

        PageState fresh;
        fresh.overrides = read_overrides(lookup_in(parsed));
        // The photo itself says nothing of the view: everything comes from the link.
        DecodedPhoto photo;
        photo.file = state.image_file;
        photo.width = c.w;
        photo.height = c.h;
        photo.window_width = 1280;
        // The opened panorama starts from another viewpoint, so each value that matches afterwards
        // can only have come from the link.
        Panorama opened = testing::shipped_panorama(46.5, 8.0, 1000);
        fresh = open_photo(std::move(fresh), opened, photo);
        // Both panoramas get max_view_angle for the same photo width before their dots are built,
        // so the dot lists differ only by what the link carried.
        update_max_view_angle(opened, c.w, {});

        // Angles are compared in radians to about 1e-15. The scale gets 1e-9 because it is near
        // 3378 pixels and its relative error is larger in absolute terms.
        EXPECT_NEAR(opened.view_lat, made.view_lat, 1e-15);
        EXPECT_NEAR(opened.view_lon, made.view_lon, 1e-15);
        EXPECT_DOUBLE_EQ(opened.view_height, made.view_height);
        EXPECT_NEAR(opened.params.c_view, p.c_view, 1e-14);
        EXPECT_NEAR(opened.params.c_pitch, p.c_pitch, 1e-15);
        EXPECT_NEAR(opened.params.c_roll, p.c_roll, 1e-15);
        EXPECT_NEAR(opened.params.scale, p.scale, 1e-9);
        EXPECT_DOUBLE_EQ(opened.params.k0, p.k0);
        EXPECT_DOUBLE_EQ(opened.params.k1, p.k1);
        EXPECT_DOUBLE_EQ(opened.params.x0, p.x0);
        EXPECT_EQ(opened.projection_type, c.type);
        EXPECT_NEAR(opened.height_dist_ratio, made.height_dist_ratio, 1e-15);

        update_max_view_angle(made, c.w, {});
        std::vector<DotView> before = build_dot_views(made, {}, false);
        std::vector<DotView> after = build_dot_views(opened, {}, false);
        ASSERT_EQ(after.size(), before.size());
        // At least four dots must exist so that the position check covers several peaks.
        ASSERT_GT(before.size(), 3u);
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_EQ(after[i].name, before[i].name);
            EXPECT_NEAR(after[i].x, before[i].x, 1e-6);
            EXPECT_NEAR(after[i].y, before[i].y, 1e-6);
        }
    }
}

TEST(ViewLink, APhotoFromDiskGetsNoFileParameterAndEveryNumberParses) {
    Panorama panorama;
    PageState state;
    state.image_w = 10;
    state.image_h = 10;
    // A default panorama and a 10 × 10 state without image_file stand for a photo opened from
    // disk.
    Query parsed = split_query(view_link_query(state, panorama));
    EXPECT_EQ(parsed.count("file"), 0u);
    // Every number of the view, `proj` included, must be present once and must pass the same
    // grammar that read_overrides applies.
    for (const char* name : {"lat", "lon", "height", "az", "pitch", "roll", "focal", "proj", "k0",
                             "k1", "x0", "vis"}) {
        ASSERT_EQ(parsed.count(name), 1u) << name;
        EXPECT_TRUE(parse_decimal(parsed[name])) << name << "=" << parsed[name];
    }
}

} // namespace
} // namespace tarnik
