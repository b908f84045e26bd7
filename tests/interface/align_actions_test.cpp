// "Align to terrain" in the page: when it may start by itself, the page's own path through the
// core's stages recovering a known camera over the made-up relief, the result line, the view left
// alone when there is no answer, one undo step, and the photo's skyline as drawn.

#include "interface/logic/align_actions.hpp"

#include "core/numbers.hpp"
#include "interface/logic/history.hpp"
#include "interface/logic/terrain_actions.hpp"
#include "tests/support/skyline_scene.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>
#include <tuple>

namespace tarnik {
namespace {

// Multiplying degrees by DEG gives radians, and dividing radians by it gives degrees back.
constexpr double DEG = RAD_PER_DEG;
constexpr std::uint32_t WIDTH = 1500, HEIGHT = 1000;
// The camera every rendered photo here is taken with: heading 250°, pitch 3°, roll 1.5°, and 35 mm
// equivalent on the 1500-pixel width.
const ViewParams TRUTH{250 * DEG, scale_from_focal(35, WIDTH), 3 * DEG, 1.5 * DEG};

using testing::RenderedScene;

// The relief's nine tiles as the page reads chosen files.
std::vector<TileRead> relief_files() {
    // The tile bytes are made once per process, but each call parses them afresh with
    // read_tile_file, so callers such as without_tiles may erase from their own copy.
    static const std::vector<std::pair<std::string, Bytes>> made = [] {
        std::vector<std::pair<std::string, Bytes>> files;
        for (int lat = 45; lat <= 47; ++lat)
            for (int lon = 6; lon <= 8; ++lon)
                files.emplace_back(tile_cell_name({lat, lon}) + ".hgt",
                                   testing::alpine_hgt({lat, lon}));
        return files;
    }();
    std::vector<TileRead> reads;
    for (const auto& [name, bytes] : made)
        reads.push_back(read_tile_file(name, bytes));
    return reads;
}

// A photo taken in the relief's valley with EXIF position, heading and focal length, the
// heading 15° off the truth, and the relief's tiles loaded.
class AlignPage : public ::testing::Test {
  protected:
    Panorama panorama;
    PageState state;

    // The page starts with the true pitch, roll and scale but a heading 15° off, and with EXIF
    // that agrees with that wrong heading, so an alignment has to find the 15° itself.
    void SetUp() override {
        // One relief is shared by every test, since making it is costly and nothing here changes
        // it.
        static TileCache relief = testing::alpine_relief();
        const TerrainEye eye = testing::alpine_viewpoint(relief);
        panorama.view_lat = eye.lat;
        panorama.view_lon = eye.lon;
        panorama.view_height = eye.height;
        panorama.params = TRUTH;
        panorama.params.c_view += 15 * DEG;
        update_visible_mountains(panorama);
        state.photo_id = 1;
        state.image_w = WIDTH;
        state.image_h = HEIGHT;
        state.metadata.latitude = eye.lat / DEG;
        state.metadata.longitude = eye.lon / DEG;
        // The EXIF heading is taken from the offset view, so the metadata and the controls agree
        // and the view counts as untouched.
        state.metadata.direction = heading_degrees(panorama.params.c_view);
        state.metadata.focal_length_35mm = 35;
        state.params = ui_params_from(panorama, WIDTH, 12);
        // Remembered before the tiles are loaded; the first test shows that changing the azimuth
        // or focal length afterwards stops an automatic start.
        state = remember_opened_view(std::move(state));
        state = load_terrain_tiles(std::move(state), panorama, relief_files());
        // The terrain skyline is refreshed after loading, because align_blocker and the alignment
        // read state.terrain.skyline.
        state = refresh_skyline(std::move(state), panorama);
    }

    // The page's run: the skyline in slices, then the alignment against the page's horizon.
    AlignResult run(const RenderedScene& scene) {
        // false marks a run the user asked for, so its progress also shows in the status line.
        state = align_started(std::move(state), false);
        // Captured so that align_finished can tell whether the controls were moved while the run
        // went on.
        const Orientation before = orientation_of(state.params);
        // The photo id goes with each result, so the result of a run for another photo is not
        // applied.
        const std::uint32_t photo = state.photo_id;
        SkylineSearch search = start_skyline(
            PixelView{scene.rgb.data(), scene.width, scene.height, 3, 0}, WIDTH, HEIGHT);
        // Each call does one slice of work and returns true once the search is done; the empty
        // loop stands in for the page's frames.
        while (!continue_skyline(search)) {
        }
        Result<PhotoSkyline> skyline = skyline_result(std::move(search));
        state = skyline_found(std::move(state), photo, skyline);
        // When no skyline is found, skyline_found has already ended the run, so there is nothing
        // to align.
        if (!skyline) return AlignResult{};
        EXPECT_EQ(state.status, MATCHING_TERRAIN);
        Alignment alignment =
            start_alignment(skyline.value(), state.terrain.skyline->eye,
                            align_guess(state, panorama), state.terrain.skyline->points);
        // The alignment is stepped in slices like the skyline search, reading the page's loaded
        // tiles.
        while (!continue_alignment(alignment, *state.terrain.tiles)) {
        }
        // The result, the photo id and the earlier orientation decide together whether the view is
        // changed; the later tests show each case where it is not.
        state = align_finished(std::move(state), panorama, photo, before, alignment.result);
        return alignment.result;
    }

    // Renders the relief with TRUTH, so a correct alignment lands within tenths of a degree of
    // those angles.
    RenderedScene scene(testing::SceneLook look = {}) {
        static TileCache relief = testing::alpine_relief();
        return testing::render_scene(relief, testing::alpine_viewpoint(relief), TRUTH, WIDTH,
                                     HEIGHT, look);
    }
};

TEST_F(AlignPage, StartsByItselfOnlyOverAnUntouchedViewFromExifOrTypedValues) {
    // The fixture's page must itself be ready to align, otherwise every case below would start
    // from a blocked page.
    ASSERT_EQ(align_blocker(state), "");
    struct Case {
        const char* name;
        std::function<void(PageState&)> change;
        bool due;
        std::string blocker = ""; // the button's reason, when it is disabled
    } cases[] = {
        {"EXIF viewpoint, nothing touched", [](PageState&) {}, true},
        {"viewpoint typed, no EXIF position",
         [](PageState& s) { s.metadata.latitude = s.metadata.longitude = NAN; }, true},
        {"a view comment was read", [](PageState& s) { s.metadata.from_comment = true; }, false},
        {"a marker placed",
         [](PageState& s) {
             s.markers.push_back(Marker{10, 20, 0});
         },
         false},
        {"the azimuth moved", [](PageState& s) { s.params.azimuth += 1; }, false},
        {"the focal length moved", [](PageState& s) { s.params.focal_35mm += 1; }, false},
        {"tried already for these tiles",
         [](PageState& s) {
             // The same photo already tried with the same tile version is not tried again by
             // itself.
             s.align.tried_photo = s.photo_id;
             s.align.tried_tiles = s.terrain.version;
         },
         false},
        {"tried for these tiles, then more tiles arrived",
         [](PageState& s) {
             s.align.tried_photo = s.photo_id;
             // A tile version newer than the one tried makes the run due again.
             s.align.tried_tiles = s.terrain.version - 1;
         },
         true},
        {"tried for the photo before",
         [](PageState& s) {
             s.align.tried_photo = s.photo_id - 1;
             s.align.tried_tiles = s.terrain.version;
         },
         true},
        {"aligned once, then undone",
         [](PageState& s) {
             // Once an alignment was applied, even if later undone, newer tiles do not start
             // another run by itself.
             s.align.applied = true;
             s.align.tried_tiles = s.terrain.version - 1;
         },
         false},
        {"tiles still arriving", [](PageState& s) { s.terrain.fetch.running = true; }, false,
         "waiting for the terrain tiles…"},
        {"a run under way", [](PageState& s) { s.align.running = true; }, false, "aligning…"},
        {"Use terrain off", [](PageState& s) { s.terrain.use = false; }, false,
         "tick \"Use terrain\" to align to it"},
        {"no tiles",
         [](PageState& s) {
             s.terrain.loaded.clear();
             s.terrain.tiles.reset();
         },
         false, "load or fetch terrain tiles for the view first"},
        {"no viewpoint at all",
         [](PageState& s) {
             s.metadata.latitude = s.metadata.longitude = NAN;
             s.params.latitude = s.params.longitude = 0;
         },
         false, "no viewpoint: type the camera's latitude and longitude"},
        {"a panorama projection", [](PageState& s) { s.projection_index = 1; }, false,
         "only a normal (rectilinear) view can be aligned"},
        {"no photo", [](PageState& s) { s.photo_id = 0; }, false, "open a photo first"},
    };
    // Each case changes a copy of the fixture's page, so the changes never add up across cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageState changed = state;
        c.change(changed);
        // Being due and being blocked are separate: cases that are not due but carry no reason
        // leave the button usable by hand.
        EXPECT_EQ(auto_align_due(changed), c.due);
        EXPECT_EQ(align_blocker(changed), c.blocker);
    }
}

TEST_F(AlignPage, ATileVoidUnderTheViewpointBlocksWithTheCoresWords) {
    // A viewpoint in a cell without a tile, typed by hand.
    panorama.view_lat = 44.5 * DEG;
    state.params.latitude = 44.5;
    update_visible_mountains(panorama);
    set_terrain(panorama, state.terrain.tiles.get());
    state = refresh_skyline(std::move(state), panorama);
    // The reason comes from the terrain skyline's own words, naming the cell missing under the
    // viewpoint.
    EXPECT_EQ(align_blocker(state), "no terrain tile for the viewpoint (N44E007)");
    EXPECT_FALSE(auto_align_due(state));
}

// The rule in its plain form: every known point of the skyline within the view, against terrain
// as high as the highest loaded post in every cell without a tile towards it.
std::string missing_by_plain_scan(const PageState& state) {
    const Skyline& skyline = *state.terrain.skyline;
    // The tallest block maximum of any loaded tile stands in for the unknown ground of every cell
    // without a tile; with no tiles it stays at minus infinity.
    double highest = -INFINITY;
    for (const auto& tile : state.terrain.loaded)
        for (std::int16_t h : tile->block_max)
            highest = std::max(highest, double(h));
    const double scale = scale_from_focal(state.params.focal_35mm, state.image_w);
    // Half the photo's horizontal field of view plus 1°, so a skyline point just outside the frame
    // still counts.
    const double reach = std::atan(0.5 * state.image_w / scale) + DEG;
    const double heading = state.params.azimuth * DEG;
    std::vector<TileCell> cells;
    for (const UnknownCell& cell : skyline.unknown) {
        // The angle at which ground as high as the tallest loaded post, at that cell's distance,
        // would be seen from the eye; a skyline point lower than this could be hidden by the
        // missing cell.
        const double angle = elevation_angle(skyline.eye.lat, skyline.eye.height, skyline.eye.lat,
                                             highest, cell.distance / MEAN_EARTH_RADIUS);
        for (const HorizonPoint& point : skyline.points) {
            // A cell is named once, and only if a skyline point in the view, in the cell's range
            // of directions, could be hidden by it.
            if (std::abs(normalise_angle(point.alph - heading)) <= reach &&
                in_range(cell.directions, point.alph) && point.elev < angle) {
                cells.push_back(cell.cell);
                break;
            }
        }
    }
    // Sorted by latitude and then longitude, so the text compares equal with align_blocker's
    // whatever order the cells were found in.
    std::sort(cells.begin(), cells.end(), [](TileCell a, TileCell b) {
        return std::tie(a.lat, a.lon) < std::tie(b.lat, b.lon);
    });
    std::string names;
    for (TileCell cell : cells)
        names += (names.empty() ? "" : ", ") + tile_cell_name(cell);
    return names.empty() ? "" : "terrain tiles are missing for part of the view: " + names;
}

// The page of the fixture with the relief's tiles loaded but those named `dropped`.
PageState without_tiles(const PageState& state, const Panorama& panorama,
                        std::initializer_list<std::string_view> dropped) {
    // A fresh page with the fixture's photo, size, metadata and controls; the panorama is copied
    // so the fixture's own panorama stays as it is.
    PageState fewer;
    Panorama other = panorama;
    fewer.photo_id = state.photo_id;
    fewer.image_w = WIDTH;
    fewer.image_h = HEIGHT;
    fewer.metadata = state.metadata;
    fewer.params = state.params;
    fewer = remember_opened_view(std::move(fewer));
    std::vector<TileRead> files = relief_files();
    // Drops every file whose name starts with one of the given cell names.
    std::erase_if(files, [&](const TileRead& f) {
        return std::any_of(dropped.begin(), dropped.end(),
                           [&](std::string_view name) { return f.name.starts_with(name); });
    });
    fewer = load_terrain_tiles(std::move(fewer), other, std::move(files));
    return refresh_skyline(std::move(fewer), other);
}

TEST_F(AlignPage, TilesMissingWhereTheViewsSkylineCouldRiseAreNamed) {
    // The view looks west-south-west, over N46E006 and N45E006; N47E008 lies behind the camera.
    for (const char* dropped : {"N46E006", "N47E008"}) {
        SCOPED_TRACE(dropped);
        const PageState fewer = without_tiles(state, panorama, {dropped});
        const std::string blocker = align_blocker(fewer);
        if (std::string(dropped) == "N47E008") {
            EXPECT_EQ(blocker, "");
        } else {
            EXPECT_EQ(blocker, "terrain tiles are missing for part of the view: N46E006");
        }
        // An automatic start is due exactly when nothing blocks the alignment.
        EXPECT_EQ(auto_align_due(fewer), blocker.empty());
    }
}

TEST_F(AlignPage, TheMissingTilesNamedAgreeWithAPlainScanAtEveryHeadingAndFocalLength) {
    // Tiles west, south-east and north-east of the viewpoint's cell left out, and the relief's
    // own edge: at most headings some cell is missing, at some none.
    PageState fewer = without_tiles(state, panorama, {"N46E006", "N45E006", "N45E008", "N47E008"});
    int named = 0, clear = 0;
    for (double focal : {14.0, 35.0, 300.0}) {
        // Headings 0, 0.01 and 359.99 put the view across the wrap at north; 7.52 avoids whole
        // steps; with 15° steps this gives 3 × 4 × 24 = 288 views.
        for (double heading : {0.0, 0.01, 359.99, 7.52}) {
            for (double step = 0; step < 360; step += 15) {
                fewer.params.focal_35mm = focal;
                fewer.params.azimuth = std::fmod(heading + step, 360.0);
                SCOPED_TRACE(std::to_string(focal) + " mm, " +
                             std::to_string(fewer.params.azimuth) + "°");
                const std::string blocker = align_blocker(fewer);
                EXPECT_EQ(blocker, missing_by_plain_scan(fewer));
                // Both outcomes are counted so the test fails if every view comes out the same way
                // and one branch of the rule goes unchecked.
                ++(blocker.empty() ? clear : named);
            }
        }
    }
    EXPECT_GT(named, 0);
    EXPECT_GT(clear, 0);
}

TEST_F(AlignPage, AlignsAViewFifteenDegreesOffAndUndoesInOneStep) {
    History history;
    // The history follows the page from before the run, so the alignment becomes one undo step.
    follow(history, state, panorama);
    const ViewParams before = panorama.params;
    const UiParams controls = state.params;

    const AlignResult result = run(scene());
    ASSERT_TRUE(result.confident) << result.message;
    // normalise_angle keeps a result near 360° from counting as a 360° error; the angles must come
    // within 0.1° and the scale within 1%.
    EXPECT_NEAR(normalise_angle(panorama.params.c_view - TRUTH.c_view) / DEG, 0, 0.1);
    EXPECT_NEAR((panorama.params.c_pitch - TRUTH.c_pitch) / DEG, 0, 0.1);
    EXPECT_NEAR((panorama.params.c_roll - TRUTH.c_roll) / DEG, 0, 0.1);
    EXPECT_NEAR(panorama.params.scale / TRUTH.scale, 1, 0.01);
    EXPECT_NEAR(state.params.azimuth, 250, 0.1);
    EXPECT_FALSE(state.align.running);
    // A run that was asked for shows its result line in the status too.
    EXPECT_EQ(state.status, state.align.line);
    EXPECT_EQ(state.align.line, align_result_line(orientation_of(state.params), result));
    EXPECT_TRUE(state.align.skyline);
    EXPECT_TRUE(alignment_undoable(state));

    commit(history, state, panorama);
    state = undo(history, std::move(state), panorama);
    // Undo restores the exact earlier values, which is why equality is checked rather than
    // nearness.
    EXPECT_EQ(panorama.params.c_view, before.c_view);
    EXPECT_EQ(panorama.params.scale, before.scale);
    EXPECT_EQ(state.params.azimuth, controls.azimuth);
    EXPECT_FALSE(alignment_undoable(state));
    EXPECT_EQ(alignment_line(state), "") << "an undone result is not shown";

    state = redo(history, std::move(state), panorama);
    EXPECT_NEAR(state.params.azimuth, 250, 0.1);
    EXPECT_TRUE(alignment_undoable(state));
    EXPECT_EQ(alignment_line(state), state.align.line);
}

TEST_F(AlignPage, WithoutAnAnswerTheViewStaysAndTheLineSaysWhy) {
    const ViewParams before = panorama.params;
    const Orientation shown = orientation_of(state.params);
    AlignResult confident;
    confident.confident = true;
    confident.params = TRUTH;
    AlignResult doubtful = confident;
    doubtful.confident = false;
    doubtful.message = "the skyline matches the terrain only loosely (rms 9.0 px)";
    Orientation moved = shown;
    // A 3° turn recorded as the earlier orientation makes the view look changed since the run
    // started, so even a confident result is refused.
    moved.azimuth += 3;
    struct Case {
        const char* name;
        std::uint32_t photo_id;
        Orientation before;
        AlignResult result;
        std::string line;
    } cases[] = {
        {"no confident match", 1, shown, doubtful,
         "not aligned: the skyline matches the terrain only loosely (rms 9.0 px)"},
        {"the user turned the view meanwhile", 1, moved, confident,
         "not aligned: the view was changed while the alignment ran"},
        // This photo's own run is still under way.
        {"an earlier photo's run", 7, shown, confident, FINDING_SKYLINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts its own run from the fixture's page, so no case sees another's line.
        PageState s = align_started(state, false);
        s = align_finished(std::move(s), panorama, c.photo_id, c.before, c.result);
        EXPECT_EQ(s.align.line, c.line);
        EXPECT_EQ(alignment_line(s), c.line) << "a reason stays shown";
        EXPECT_EQ(s.status, c.line);
        EXPECT_EQ(panorama.params.c_view, before.c_view);
        EXPECT_EQ(panorama.params.scale, before.scale);
        EXPECT_EQ(orientation_of(s.params), shown);
        EXPECT_FALSE(alignment_undoable(s));
    }
}

TEST_F(AlignPage, ARunThatStartedByItselfReportsInItsOwnLineAndLeavesTheStatus) {
    state.status = "Loaded 9 terrain tiles";
    const std::uint32_t photo = state.photo_id;
    // A run that starts by itself records the photo and tile version it tried, so it is not due
    // again until either changes.
    PageState s = align_started(state, true);
    EXPECT_EQ(s.align.tried_photo, photo);
    EXPECT_EQ(s.align.tried_tiles, state.terrain.version);
    EXPECT_EQ(alignment_line(s), FINDING_SKYLINE);
    s = align_progress(std::move(s), MATCHING_TERRAIN);
    EXPECT_EQ(alignment_line(s), MATCHING_TERRAIN);
    AlignResult doubtful;
    doubtful.message = "the skyline matches the terrain nowhere in the search range";
    const Orientation shown = orientation_of(s.params);
    s = align_finished(std::move(s), panorama, photo, shown, doubtful);
    EXPECT_EQ(alignment_line(s),
              "not aligned: the skyline matches the terrain nowhere in the search range");
    // The status line keeps what it said before, since this run was not asked for.
    EXPECT_EQ(s.status, "Loaded 9 terrain tiles");

    // Asked for, the run speaks in the status line too.
    s = align_started(std::move(s), false);
    EXPECT_EQ(s.status, FINDING_SKYLINE);
}

TEST_F(AlignPage, APhotoWithoutSkyEndsTheRunWithTheReason) {
    RenderedScene blank;
    blank.width = WIDTH;
    blank.height = HEIGHT;
    blank.rgb.assign(std::size_t{3} * WIDTH * HEIGHT, 0);
    // A dim grey wall with a little texture: no sky anywhere.
    for (std::size_t i = 0; i < blank.rgb.size(); ++i)
        blank.rgb[i] = static_cast<std::uint8_t>(90 + (i * 7919 % 23));
    const ViewParams before = panorama.params;
    run(blank);
    EXPECT_FALSE(state.align.running);
    // rfind from position 0 tests that the line starts with the prefix, without needing C++20's
    // starts_with.
    EXPECT_EQ(state.align.line.rfind("not aligned: ", 0), 0u) << state.align.line;
    EXPECT_EQ(state.status, state.align.line);
    EXPECT_EQ(panorama.params.c_view, before.c_view);
    EXPECT_FALSE(state.align.skyline);
}

TEST(AlignLine, ReadsAsTheControlsShowTheView) {
    AlignResult result;
    result.columns = 2790;
    result.photo_columns = 3264;
    result.rms_px = 2.43;
    // Angles are rounded to one decimal, the focal length to whole millimetres, and counts get
    // thousands separators; the next case shows -0.04 printed as 0.0 rather than -0.0.
    EXPECT_EQ(align_result_line(Orientation{233.94, 14.06, 0.4, 31.2}, result),
              "aligned to the terrain skyline · heading 233.9° · pitch 14.1° · roll 0.4° · focal "
              "31 mm · 2,790 of 3,264 columns · rms 2.4 px");
    result.columns = 812;
    result.photo_columns = 1000;
    EXPECT_EQ(align_result_line(Orientation{5.04, -3.26, -0.04, 140}, result),
              "aligned to the terrain skyline · heading 5.0° · pitch -3.3° · roll 0.0° · focal "
              "140 mm · 812 of 1,000 columns · rms 2.4 px");
}

TEST(PhotoSkylineViews, DrawRunsOfTheFoundColumnsWhileSwitchedOn) {
    PageState state;
    state.photo_id = 2;
    PhotoSkyline skyline;
    skyline.photo_width = 400;
    skyline.photo_height = 300;
    skyline.columns = 4;
    skyline.column_width = 100;
    // The NaN marks a column with no skyline, which splits the drawing into two runs.
    skyline.rows = {100, 110, NAN, 130};
    state.align.skyline = std::make_shared<const PhotoSkyline>(skyline);
    state.align.skyline_photo = 2;
    EXPECT_TRUE(build_photo_skyline_views(state).empty()) << "drawn only when switched on";
    state = set_show_photo_skyline(std::move(state), true);
    // Column centres at 50, 150, 250 and 350 px and rows 100, 110 and 130, taken from the photo's
    // centre (200, 150), give (-150, -50), (-50, -40) and (150, -20); true starts a run, false
    // continues one, and the NaN column in between starts a new run at 150.
    const std::vector<SkylineView> expected = {
        {-150, -50, true}, {-50, -40, false}, {150, -20, true}};
    EXPECT_EQ(build_photo_skyline_views(state), expected);
    // The stored skyline belongs to photo 2, so once photo 3 is shown nothing is drawn.
    state.photo_id = 3;
    EXPECT_TRUE(build_photo_skyline_views(state).empty()) << "another photo's skyline";
}

} // namespace
} // namespace tarnik
