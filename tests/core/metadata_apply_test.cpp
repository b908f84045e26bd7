// Writing an image's metadata into the panorama: defaults, the two focal-length divisors and the
// boolean that says whether the photo supplied a complete view.

#include "core/metadata.hpp"
#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnik;

namespace {

// A comment holding every field, projection type 1 and both k0 and k1, which apply_image_metadata
// treats as a complete view.
ImageMetaData comment_view() {
    ImageMetaData meta;
    read_view_comment(
        meta, "tarnik: longitude 13.32042, latitude 47.676, height 850, direction 212.5, "
              "nick -1.25, tilt 0.4, focal_length_35mm 28, projection type 1, k0 0.1, k1 0.2");
    return meta;
}

TEST(MetadataApply, CommentGivesCompleteView) {
    Panorama panorama;
    EXPECT_TRUE(apply_image_metadata(panorama, comment_view(), 4000, 3000));
    EXPECT_NEAR(panorama.view_lon, 13.32042 * RAD_PER_DEG, 1e-15);
    EXPECT_NEAR(panorama.view_lat, 47.676 * RAD_PER_DEG, 1e-15);
    EXPECT_EQ(panorama.view_height, 850);
    EXPECT_EQ(panorama.projection_type, ProjectionType::Cylindrical);
    EXPECT_NEAR(panorama.params.c_view, 212.5 * RAD_PER_DEG, 1e-15);
    EXPECT_NEAR(panorama.params.c_pitch, -1.25 * RAD_PER_DEG, 1e-15);
    EXPECT_NEAR(panorama.params.c_roll, 0.4 * RAD_PER_DEG, 1e-15);
    // The focal length from the comment is divided by 35.
    EXPECT_NEAR(panorama.params.scale, 3200, 1e-9); // 28 × 4000 ÷ 35
    EXPECT_EQ(panorama.params.k0, 0.1);
    EXPECT_EQ(panorama.params.k1, 0.2);
    EXPECT_EQ(panorama.params.x0, 0);
}

// Every case returns false, yet a scale is still written. With arguments 3000, 4000, the scales
// use 4000, as the complete case does with 4000, 3000. Focal lengths from the comment divide by
// 35; EXIF focal lengths and the 35 mm fallback divide by 36. Traced: 28 × 4000 / 35 = 3200 for
// "pitch unset", but 28 × 4000 / 36 ≈ 3111.1 for EXIF.
TEST(MetadataApply, IncompleteViews) {
    struct Case {
        const char* name;
        ImageMetaData meta;
        double scale; // for 4000 × 3000
    };
    ImageMetaData exif_only;
    exif_only.longitude = 7.5;
    exif_only.latitude = 46;
    exif_only.height = 3000;
    exif_only.direction = 92.4;
    exif_only.focal_length_35mm = 28;
    ImageMetaData unknown_focal = comment_view();
    unknown_focal.focal_length_35mm = 0;
    ImageMetaData no_pitch = comment_view();
    no_pitch.nick = NAN;
    ImageMetaData infinite_focal = comment_view();
    infinite_focal.focal_length_35mm = INFINITY;
    ImageMetaData overflowing_focal = comment_view();
    overflowing_focal.focal_length_35mm = 1e306;
    // A focal length that is 0, infinite, or large enough to overflow the scale falls back to 35,
    // as if no metadata were given.
    const std::vector<Case> cases = {
        {"no metadata", ImageMetaData{}, 4000 * 35 / 36.0},
        {"EXIF with every GPS field", exif_only, 28 * 4000 / 36.0},
        {"35 mm focal length 0", unknown_focal, 4000 * 35 / 36.0},
        {"pitch unset", no_pitch, 3200},
        {"infinite focal length", infinite_focal, 4000 * 35 / 36.0},
        {"focal length whose scale overflows", overflowing_focal, 4000 * 35 / 36.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panorama panorama;
        // Preset values that differ from every default make any field left unwritten show up.
        panorama.params = {1, 2, 3, 4, 5, 6, 7};
        panorama.view_lat = 1;
        EXPECT_FALSE(apply_image_metadata(panorama, c.meta, 3000, 4000));
        EXPECT_NEAR(panorama.params.scale, c.scale, 1e-9);
        // k0 becomes 0 exactly when the metadata's k0 is NaN: the preset 5 is overwritten either
        // way.
        EXPECT_EQ(panorama.params.k0 == 0, std::isnan(c.meta.k0));
    }
    Panorama panorama;
    panorama.params = {1, 2, 3, 4, 5, 6, 7};
    panorama.view_lat = panorama.view_lon = panorama.view_height = 1;
    // With no metadata at all, position, angles and distortion reset to 0 and the projection type
    // to rectilinear.
    apply_image_metadata(panorama, ImageMetaData{}, 3000, 4000);
    EXPECT_EQ(panorama.view_lat, 0);
    EXPECT_EQ(panorama.view_lon, 0);
    EXPECT_EQ(panorama.view_height, 0);
    EXPECT_EQ(panorama.projection_type, ProjectionType::Rectilinear);
    for (double value : {panorama.params.c_view, panorama.params.c_pitch, panorama.params.c_roll,
                         panorama.params.k0, panorama.params.k1, panorama.params.x0})
        EXPECT_EQ(value, 0);
}

} // namespace
