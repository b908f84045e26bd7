/*
 * Covers fetching terrain tiles from a web source. read_terrain_template parses an address
 * template, and tile_url fills it in for each cell. read_fetched_tile checks each answer before it
 * becomes a Tile. The fetch actions on PageState track the cells the view needs, the offer to
 * fetch them, progress, failures and cancellation. The FetchFlow fixture places a viewpoint
 * looking west with a 20° view angle, sets a terrain source and lists the cells in view, so each
 * of its tests starts with 22 cells needed and none loaded. The last test ties missing cells to
 * the drawn horizon and the hover text.
 */
#include "interface/logic/terrain_fetch.hpp"

#include "core/numbers.hpp"
#include "interface/logic/marker_actions.hpp"
#include "interface/logic/terrain_actions.hpp"
#include "tests/support/terrain_tiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarnik {
namespace {

namespace tt = tarnik::testing;

// An address template using the {lat} and {cell} placeholders.
const char* const SKADI = "https://tiles.example/skadi/{lat}/{cell}.hgt.gz";

// Flat ground at 500 m everywhere, for tiles whose heights do not matter.
double plain(double, double) {
    return 500;
}

std::shared_ptr<const Bytes> shared(Bytes bytes) {
    return std::make_shared<const Bytes>(std::move(bytes));
}

std::shared_ptr<const Tile> plain_tile(TileCell cell) {
    // The tile is read through read_tile like a loaded file, and its value is taken without a
    // check.
    auto tile = read_tile(tile_cell_name(cell) + ".hgt", shared(tt::hgt_bytes(cell, plain)));
    return std::make_shared<const Tile>(std::move(tile.value()));
}

TEST(TerrainFetch, AddressTemplates) {
    struct Case {
        const char* text;
        TileCell cell;
        const char* url; // or the error
        bool ok;
    };
    const Case cases[] = {
        {SKADI, {45, 7}, "https://tiles.example/skadi/N45/N45E007.hgt.gz", true},
        {SKADI, {-9, -122}, "https://tiles.example/skadi/S09/S09W122.hgt.gz", true},
        {"http://127.0.0.1:9/{lat}{lon}.hgt?v={cell}",
         {0, -1},
         "http://127.0.0.1:9/N00W001.hgt?v=N00W001",
         true},
        {"https://tiles.example/{lat}/tile.hgt",
         {45, 7},
         "the address needs {cell}, or {lat} and {lon}, or {z}, {x} and {y}",
         false},
        {"tiles/{cell}.hgt", {45, 7}, "the address must begin with http:// or https://", false},
    };
    for (const Case& c : cases) {
        const auto source = read_terrain_template(c.text);
        ASSERT_EQ(source.ok(), c.ok) << c.text;
        // For a good template the url column is compared with tile_url; for a bad one, with the
        // parse error.
        EXPECT_EQ(c.ok ? tile_url(source.value(), c.cell) : source.error(), c.url);
    }
}

TEST(TerrainFetch, AnswersAreCheckedBeforeUse) {
    const TileCell cell{46, 7};
    const Bytes hgt = tt::hgt_bytes(cell, plain);
    const Bytes gz = tt::gzip_bytes(hgt);
    const Bytes zip = tt::zip_bytes({{"N46E007.hgt", hgt}});
    // The raw, gzipped and zipped forms of the same .hgt must each read as the tile for the cell
    // asked for.
    for (const Bytes* good : {&hgt, &gz, &zip}) {
        const auto tile = read_fetched_tile(cell, shared(*good));
        ASSERT_TRUE(tile) << tile.error();
        EXPECT_EQ(tile.value().cell, cell);
    }
    const std::string page = "\n <!DOCTYPE html><html><body>Not Found</body></html>";
    struct Case {
        Bytes bytes;
        const char* error_start;
    };
    // Each bad answer must fail with an error that begins as given; the empty start accepts any
    // error. The answers are a web page after leading whitespace, an empty body, half a gzip
    // stream, a .hgt two bytes short, and a zip cut after 200 bytes.
    const Case bad[] = {
        {Bytes(page.begin(), page.end()), "a web page came instead of a tile"},
        {Bytes(), "the answer is empty"},
        {Bytes(gz.begin(), gz.begin() + static_cast<long>(gz.size() / 2)), "gunzip"},
        {Bytes(hgt.begin(), hgt.end() - 2), "wrong size"},
        {Bytes(zip.begin(), zip.begin() + 200), ""},
    };
    for (const Case& c : bad) {
        // The web-page row is told apart by the space at its second byte, so is_web_page must be
        // true for it and false for the rest. The size check keeps the empty row from being
        // indexed.
        EXPECT_EQ(is_web_page(c.bytes), c.bytes.size() > 0 && c.bytes[1] == ' ');
        const auto tile = read_fetched_tile(cell, shared(c.bytes));
        ASSERT_FALSE(tile) << c.error_start;
        EXPECT_EQ(tile.error().rfind(c.error_start, 0), 0u) << tile.error();
    }
}

class FetchFlow : public ::testing::Test {
  protected:
    Panorama panorama;
    PageState state;

    void SetUp() override {
        panorama.view_lat = 45.9833 * RAD_PER_DEG; // the Gornergrat, looking west
        panorama.view_lon = 7.7846 * RAD_PER_DEG;
        panorama.view_height = 3089;
        // c_view turns the camera to 265°, with a 20° view angle; together with the viewpoint they
        // decide the 22 cells in view.
        panorama.params.c_view = 265 * RAD_PER_DEG;
        panorama.max_view_angle = 20 * RAD_PER_DEG;
        state.photo_id = 1;
        state = set_terrain_source(std::move(state), SKADI);
        // Fills the view's cell list from the viewpoint and direction; a test calls it again after
        // moving the viewpoint.
        state = refresh_view_cells(std::move(state), panorama);
    }

    void load(std::vector<TileCell> cells) {
        // Each cell gets a flat plain tile, and all go to add_fetched_tiles in a single call.
        std::vector<std::shared_ptr<const Tile>> tiles;
        for (TileCell cell : cells)
            tiles.push_back(plain_tile(cell));
        state = add_fetched_tiles(std::move(state), panorama, std::move(tiles));
    }
};

TEST_F(FetchFlow, CoverageOfferAndOrder) {
    // The offer's 264 MB is 22 cells at 12 MB each.
    ASSERT_EQ(state.terrain.fetch.view_cells.size(), 22u);
    EXPECT_EQ(coverage_line(state.terrain),
              "Terrain: 0 of 22 cells for this view · missing N45E007, N46E007, N45E008 …");
    EXPECT_EQ(fetch_offer(state),
              "Fetch terrain for this view: 22 tiles, about 264 MB, from tiles.example");

    // A status set beforehand survives add_fetched_tiles, which still switches terrain on.
    state.status = "kept";
    load({{45, 7}, {46, 7}});
    EXPECT_EQ(state.status, "kept");
    EXPECT_EQ(coverage_line(state.terrain),
              "Terrain: 2 of 22 cells for this view · missing N45E008, N46E008, N45E006 …");
    EXPECT_TRUE(state.terrain.use);

    // In and near the view (west) first, the loaded ones left out.
    const std::vector<TileCell> order = cells_to_fetch(state, panorama);
    // 20 = 22 cells minus the two just loaded. At each latitude the western cell (longitude 6°)
    // comes before the eastern one (8°), as the view faces west.
    ASSERT_EQ(order.size(), 20u);
    auto place = [&](const char* name) {
        return std::find_if(order.begin(), order.end(),
                            [&](TileCell c) { return tile_cell_name(c) == name; }) -
               order.begin();
    };
    EXPECT_LT(place("N46E006"), place("N45E008"));
    EXPECT_LT(place("N45E006"), place("N46E008"));

    // A new viewpoint finds its own cells.
    panorama.view_lat = 10.5 * RAD_PER_DEG;
    // Moving the viewpoint to 10.5° N and refreshing replaces the cell list; none of the new cells
    // is loaded.
    state = refresh_view_cells(std::move(state), panorama);
    EXPECT_EQ(coverage_line(state.terrain).rfind("Terrain: 0 of ", 0), 0u);
}

TEST_F(FetchFlow, ProgressFailuresAndRetry) {
    // fetch_started sets a total of 4 and withdraws the offer while the fetch runs.
    state = fetch_started(std::move(state), 4);
    EXPECT_EQ(fetch_offer(state), "") << "no offer while fetching";
    // Rows give cell, problem, detail and byte count. 12,000,000 bytes show as 12 MB. A cell
    // counts as done whether it succeeded or failed, so after two cells the line reads 2 of 4.
    state = cell_fetched(std::move(state), {{45, 7}, FetchProblem::none, {}, 12'000'000});
    state = cell_fetched(std::move(state), {{46, 7}, FetchProblem::not_found, "404", 0});
    EXPECT_EQ(state.status, "Fetching terrain: 2 of 4 tiles, 12 MB");
    EXPECT_EQ(fetch_progress_line(state.terrain.fetch), state.status);
    state = cell_fetched(std::move(state), {{45, 8}, FetchProblem::web_page, {}, 300});
    state =
        cell_fetched(std::move(state), {{46, 8}, FetchProblem::damaged, "gunzip: truncated", 9});
    state = fetch_ended(std::move(state), false);
    // On a normal end the status gives the successes and their size, then the failures: two
    // spelled out and the rest counted. The new offer of 21 is 22 minus the not-found cell.
    // N45E007 was only reported as fetched, never added as a tile, so it is still offered.
    EXPECT_EQ(
        state.status,
        "Fetched terrain: 1 of 4 tiles, 12 MB; 3 failed: N46E007: tiles.example has no tile "
        "for this cell: terrain unknown there; N45E008: tiles.example sent a web page instead "
        "of a tile; and 1 more");
    // The cell the source lacks is not offered again; the others are.
    EXPECT_EQ(fetch_offer(state).rfind("Fetch terrain for this view: 21 tiles", 0), 0u);

    // failure_text for each remaining kind of problem, with h as the host and 503 as the detail.
    // The host appears where the server is concerned; the detail appears for the http and damaged
    // cases.
    const std::pair<FetchProblem, const char*> texts[] = {
        {FetchProblem::offline, "N45E007: could not reach h (offline, or the server is gone)"},
        {FetchProblem::interrupted, "N45E007: the download from h broke off"},
        {FetchProblem::timeout, "N45E007: h did not answer in time"},
        {FetchProblem::http, "N45E007: h answered 503"},
        {FetchProblem::damaged, "N45E007: the download is damaged (503)"},
        {FetchProblem::blocked,
         "N45E007: this page's security policy does not allow fetching from h"},
    };
    for (const auto& [problem, text] : texts)
        EXPECT_EQ(failure_text({{45, 7}, problem, "503", 0}, "h"), text);

    // A cancelled fetch reports what it got so far and stops running.
    state = fetch_started(std::move(state), 2);
    state = fetch_ended(std::move(state), true);
    EXPECT_EQ(state.status, "Terrain fetch cancelled: 0 of 2 tiles, 0 MB");
    EXPECT_FALSE(state.terrain.fetch.running);
}

TEST_F(FetchFlow, WithoutAskingOnlyFromTheStoredSource) {
    // Here the fetch starts unasked only once automatic fetching is on. Naming the source by a
    // link, a blocked source or a bad template each stop it again.
    EXPECT_FALSE(fetch_without_asking(state));
    state = set_fetch_automatically(std::move(state), true);
    EXPECT_TRUE(fetch_without_asking(state));
    state.terrain.fetch.from_url = true; // a link named the source
    EXPECT_FALSE(fetch_without_asking(state));
    state.terrain.fetch.from_url = false;
    state.terrain.fetch.blocked = true;
    EXPECT_FALSE(fetch_without_asking(state));
    state.terrain.fetch.blocked = false;
    // A bad template is reported in the status, and it withdraws both the unasked fetch and the
    // offer.
    state = set_terrain_source(std::move(state), "https://tiles.example/no-placeholder");
    EXPECT_EQ(state.status,
              "Terrain source: the address needs {cell}, or {lat} and {lon}, or {z}, {x} and {y}");
    EXPECT_FALSE(fetch_without_asking(state));
    EXPECT_EQ(fetch_offer(state), "");
    // An empty source falls back to DEFAULT_TERRAIN_SOURCE.
    state = set_terrain_source(std::move(state), "");
    EXPECT_EQ(state.terrain.fetch.source, DEFAULT_TERRAIN_SOURCE);
}

TEST_F(FetchFlow, SkylineIsUnsureWhereACellIsMissing) {
    PageTerrain terrain;
    terrain.use = true;
    auto skyline = std::make_shared<Skyline>();
    // Ten points due west, 1° apart; a missing cell covers 262.5°..265.5°, 60 km out.
    for (int k = 0; k < 10; ++k)
        skyline->points.push_back(HorizonPoint{(260.0 + k) * RAD_PER_DEG, 0.01, 30000, 3000});
    skyline->unknown.push_back(UnknownCell{{262.5 * RAD_PER_DEG, 3 * RAD_PER_DEG}, 60000});
    terrain.skyline = skyline;
    // Points 260°..262° are sure, and 263°..265° lie inside the unknown range. The runs share
    // their edge points, 262° and 265°, so ten points give twelve views: 3 sure, 4 unsure, 5 sure.
    const std::vector<SkylineView> views = build_skyline_views(panorama, terrain);
    std::string runs;
    for (const SkylineView& v : views)
        runs += std::string(v.start ? "|" : "") + (v.unsure ? "u" : "s");
    // The unsure run begins where the sure one ends, and the other way round.
    EXPECT_EQ(runs, "|sss|uuuu|sssss");

    // A target at 264° counts as behind unknown terrain only when it is farther than the cell's 60
    // km and within the cell's azimuth range.
    EXPECT_FALSE(terrain_unknown_before(terrain, 264 * RAD_PER_DEG, 50000)) << "nearer than it";
    EXPECT_TRUE(terrain_unknown_before(terrain, 264 * RAD_PER_DEG, 90000));
    EXPECT_FALSE(terrain_unknown_before(terrain, 270 * RAD_PER_DEG, 90000)) << "beside it";

    Hill far;
    far.name = "Far";
    far.height = 4000;
    far.alph = 264 * RAD_PER_DEG;
    // dist is an angle: 90 km divided by MEAN_EARTH_RADIUS.
    far.dist = 90000 / MEAN_EARTH_RADIUS;
    // With terrain in use, the hover text for this far hill gains the unknown-terrain note. With
    // TERRAIN_HIDDEN set, or with terrain off, it equals the text given without terrain.
    EXPECT_NE(hover_text(panorama, far, terrain).find(" · terrain unknown on the way"),
              std::string::npos);
    far.flags |= TERRAIN_HIDDEN; // known terrain covers it anyway
    EXPECT_EQ(hover_text(panorama, far, terrain), hover_text(panorama, far));
    terrain.use = false;
    far.flags = 0;
    EXPECT_EQ(hover_text(panorama, far, terrain), hover_text(panorama, far));

    // From the viewpoint with two cells loaded, the rest are unknown, the nearest first.
    load({{45, 7}, {46, 7}});
    // 20 unknown cells = 22 minus the two loaded. The nearest, N45E008, lies about 17 km east.
    const std::vector<UnknownCell> unknown =
        unknown_cells(state.terrain, panorama.view_lat, panorama.view_lon);
    EXPECT_EQ(unknown.size(), 20u);
    EXPECT_NEAR(unknown.front().distance, 17000, 1500); // N45E008, east of the viewpoint
}

} // namespace
} // namespace tarnik
