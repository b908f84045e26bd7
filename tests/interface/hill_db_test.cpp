/*
 * Tests the loading of hill lists. load_shipped_list reads the list fetched with the page, and its
 * caller says whether those bytes are gzip. load_picked_list reads a file the user chose and
 * decides gzip from the content. Both fill the Panorama's hills and return a DbLoad with a loaded
 * flag and a status message. hill_list_loaded then folds that result into a PageState: it clears
 * markers and track on success, keeps them on refusal, and sends skipped-line counts to the
 * console. Fixtures build gzip streams, seeded random bytes and UTF-16 text, and read real files
 * from the source tree.
 */
#include "interface/logic/hill_db.hpp"
#include "tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>

namespace tarnik {
namespace {

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes gzip_of(std::string_view text) {
    return tarnik::testing::gzip_repeated(text);
}

// Three records: two with a name and empty middle fields, and a third with only latitude,
// longitude and elevation, which still counts as a peak.
const std::string_view THREE_PEAKS = "Alpha,,,47.1,13.2,2000\n"
                                     "Beta,,,47.2,13.3,2100\n"
                                     "46.9,13.0,1500\n";

// The loaders take a Result, so a failed fetch or read can be handed in directly and must show up
// in the message.
Result<Bytes> failure(const char* text) {
    return Error{text};
}

TEST(ShippedList, GzipAndPlainFallback) {
    Panorama panorama;
    // true tells the loader that the shipped bytes are gzip; the plain call below passes false and
    // gets the same count.
    DbLoad load = load_shipped_list(panorama, gzip_of(THREE_PEAKS), true);
    EXPECT_TRUE(load.loaded);
    EXPECT_EQ(load.message, "Hill database: 3 peaks");
    EXPECT_EQ(panorama.hills.size(), 3u);

    Panorama plain;
    load = load_shipped_list(plain, bytes_of(THREE_PEAKS), false);
    EXPECT_EQ(load.message, "Hill database: 3 peaks");
}

TEST(ShippedList, FailuresLeaveTheListEmpty) {
    Panorama panorama;
    // A fetch failure is reported with the "Hill database failed: " prefix and nothing is loaded.
    DbLoad load = load_shipped_list(panorama, failure("tarnik.dat: HTTP 404"), false);
    EXPECT_FALSE(load.loaded);
    EXPECT_EQ(load.message, "Hill database failed: tarnik.dat: HTTP 404");

    // A fetched .gz that is no gzip stream is not read as plain text.
    load = load_shipped_list(panorama, bytes_of(THREE_PEAKS), true);
    EXPECT_FALSE(load.loaded);
    EXPECT_TRUE(load.message.starts_with("Hill database failed: gunzip: ")) << load.message;
    // The refused plain text left no hills behind.
    EXPECT_TRUE(panorama.hills.empty());
}

TEST(ShippedList, CountsEveryRecordOfTheShippedFile) {
    // TARNIK_SOURCE_DIR is pasted in front of the literal path, so the test reads the real shipped
    // list.
    std::ifstream file(TARNIK_SOURCE_DIR "/web/tarnik.dat.gz", std::ios::binary);
    ASSERT_TRUE(file);
    Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Panorama panorama;
    DbLoad load = load_shipped_list(panorama, std::move(bytes), true);
    // The count is pinned to the shipped file and changes whenever that file does.
    EXPECT_EQ(load.message, "Hill database: 9316 peaks");
}

TEST(PickedList, ContentDecidesGzipNotTheName) {
    struct Case {
        const char* name;
        Bytes content;
        std::string message;
    };
    // Gzip and plain content are each paired with both .gz and other names, to show the name is
    // ignored; one peak is spelled "1 peak".
    const Case cases[] = {
        {"alt.dat.gz", gzip_of(THREE_PEAKS), "Hill database alt.dat.gz: 3 peaks"},
        {"alt.txt", gzip_of(THREE_PEAKS), "Hill database alt.txt: 3 peaks"},
        {"plain.gz", bytes_of(THREE_PEAKS), "Hill database plain.gz: 3 peaks"},
        {"empty.dat", Bytes{}, "Hill database empty.dat: 0 peaks"},
        {"one.txt", bytes_of("Alpha,,,47.1,13.2,2000\n"), "Hill database one.txt: 1 peak"},
    };
    for (const Case& c : cases) {
        Panorama panorama;
        DbLoad load = load_picked_list(panorama, c.content, c.name);
        EXPECT_TRUE(load.loaded) << c.name;
        EXPECT_EQ(load.message, c.message);
    }
    // One byte 0x1F is too short for the gzip magic: read as text, it is a control byte.
    Panorama panorama;
    EXPECT_EQ(load_picked_list(panorama, Bytes{0x1F}, "one.dat").message,
              "Database failed: not a peak list (binary data)");
}

TEST(PickedList, FailuresKeepThePreviousList) {
    Panorama panorama;
    // A first list is loaded so that each later failure can be checked to leave these three hills
    // in place.
    ASSERT_TRUE(load_picked_list(panorama, bytes_of(THREE_PEAKS), "a.dat").loaded);

    DbLoad load = load_picked_list(panorama, failure("read failed: \"gone\""), "b.dat");
    EXPECT_FALSE(load.loaded);
    // A read failure names the file with "Failed to read", without the hill-database prefix.
    EXPECT_EQ(load.message, "Failed to read b.dat: read failed: \"gone\"");

    Bytes corrupt = gzip_of(THREE_PEAKS);
    // Halving the stream cuts it mid-data, so gunzip fails.
    corrupt.resize(corrupt.size() / 2);
    load = load_picked_list(panorama, corrupt, "c.gz");
    EXPECT_FALSE(load.loaded);
    EXPECT_TRUE(load.message.starts_with("gunzip: ")) << load.message;
    EXPECT_EQ(panorama.hills.size(), 3u);

    // A list that would unpack to gigabytes stops at the bound and changes nothing.
    const std::string_view line = "peak_1,GROSSER BERG,,47.12,11.65,2871\n";
    // MAX_UNPACKED_SIZE / line.size() + 1 copies unpack to just over the bound, while the packed
    // input stays small.
    load = load_picked_list(
        panorama, tarnik::testing::gzip_repeated(line, MAX_UNPACKED_SIZE / line.size() + 1),
        "bomb.dat.gz");
    EXPECT_FALSE(load.loaded);
    EXPECT_EQ(load.message, "gunzip: unpacks to more than 256 MiB");
    EXPECT_EQ(panorama.hills.size(), 3u);
}

Bytes file_bytes(const char* path) {
    std::ifstream file(std::string(TARNIK_SOURCE_DIR) + "/" + path, std::ios::binary);
    // If the file is missing the stream fails and the result is simply empty.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

Bytes random_bytes(std::size_t size, unsigned seed) {
    // A fixed seed gives each run the same bytes, so the expected messages hold.
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (std::uint8_t& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

// Little-endian UTF-16 with its byte order mark, as some editors save text.
Bytes utf16_of(std::string_view ascii) {
    // 0xFF 0xFE marks little-endian UTF-16, and each ASCII byte is followed by a zero byte.
    Bytes bytes{0xFF, 0xFE};
    for (char c : ascii)
        bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
    return bytes;
}

// Every file that is not a peak list is refused with its reason and leaves the list, and so the
// markers and the track that refer to it, as they were; real lists load.
TEST(PickedList, OnlyPeakListsReplaceTheList) {
    // Forty good CRLF records after a comment and a blank line. The last line's name contains a
    // comma, which shifts the fields, so it is the one skipped line.
    std::string many_and_one_bad = "# a list with one broken line\n\n";
    for (int i = 0; i < 40; ++i)
        many_and_one_bad += "id" + std::to_string(i) + ",Peak " + std::to_string(i) + ",,46." +
                            std::to_string(i) + ",7.5,2" + std::to_string(100 + i) + "\r\n";
    many_and_one_bad += "peak_99,KOPF, WEST,,47.1,11.3,2400\r\n";
    // Three header lines, 20 track points and two closing lines make the 25 lines the message
    // counts, none of them a record.
    std::string gpx =
        "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\">\n<trk><trkseg>\n";
    for (int i = 0; i < 20; ++i)
        gpx += "<trkpt lat=\"46." + std::to_string(i) + "\" lon=\"7.5\"><ele>2000</ele></trkpt>\n";
    gpx += "</trkseg></trk>\n</gpx>\n";

    struct Case {
        const char* name;
        Bytes content;
        std::string message; // the hill-database line
    };
    // UTF-16 text counts as binary, while a UTF-8 byte order mark (bom.dat) is skipped and its
    // list loads.
    const Case cases[] = {
        {"random.dat", random_bytes(20000, 1), "Database failed: not a peak list (binary data)"},
        {"photo.jpg", file_bytes("tests/fixtures/metadata/plain.jpg"),
         "Database failed: not a peak list (binary data)"},
        {"photo.png", file_bytes("tests/fixtures/metadata/flipped.png"),
         "Database failed: not a peak list (binary data)"},
        {"random.dat.gz",
         gzip_of(
             std::string_view(reinterpret_cast<const char*>(random_bytes(5000, 2).data()), 5000)),
         "Database failed: not a peak list (binary data)"},
        {"hike.gpx", bytes_of(gpx), "Database failed: not a peak list (0 of 25 lines are records)"},
        {"utf16.txt", utf16_of(THREE_PEAKS), "Database failed: not a peak list (binary data)"},
        {"comments.dat", bytes_of("# only a comment\n\n"),
         "Database failed: not a peak list (no peak records)"},
        {"one-bad-line.dat", bytes_of(many_and_one_bad),
         "Hill database one-bad-line.dat: 40 peaks"},
        {"bom.dat", bytes_of("\xEF\xBB\xBF# list\n46.1,7.1,2000\n46.2,7.1,2100\n"),
         "Hill database bom.dat: 2 peaks"},
        {"tarnik.dat.gz", file_bytes("web/tarnik.dat.gz"),
         "Hill database tarnik.dat.gz: 9316 peaks"},
        {"empty.dat", Bytes{}, "Hill database empty.dat: 0 peaks"},
    };
    for (const Case& c : cases) {
        Panorama panorama;
        // Every case starts from the same three-hill list, one marker and two track hills, so a
        // refusal can be seen to change none of them.
        ASSERT_TRUE(load_picked_list(panorama, bytes_of(THREE_PEAKS), "mine.dat").loaded);
        PageState state;
        state.markers.push_back(Marker{.hill = 0});
        state.track_hills = {3, 4};
        DbLoad load = load_picked_list(panorama, c.content, c.name);
        state = hill_list_loaded(std::move(state), panorama, std::move(load));
        EXPECT_EQ(state.db_status, c.message) << c.name;
        const bool refused = c.message.starts_with("Database failed");
        EXPECT_EQ(state.markers.size(), refused ? 1u : 0u) << c.name;
        EXPECT_EQ(state.track_hills.size(), refused ? 2u : 0u) << c.name;
        // The old three hills remain exactly when the file was refused; every accepted case here
        // loads a different count.
        EXPECT_EQ(panorama.hills.size() == 3, refused) << c.name;
    }
}

TEST(PickedList, SkippedLinesGoToTheConsole) {
    Panorama panorama;
    DbLoad load =
        load_picked_list(panorama, bytes_of("46,7,1000\n47,8,2000\nnot a record\n"), "mine.dat");
    PageState state = hill_list_loaded(PageState{}, panorama, std::move(load));
    EXPECT_EQ(state.db_status, "Hill database mine.dat: 2 peaks");
    ASSERT_EQ(state.console.size(), 1u);
    // The skip count goes to the console while the status line shows only the peaks loaded.
    EXPECT_EQ(state.console[0], "mine.dat: skipped 1 line that is not a peak record");
}

} // namespace
} // namespace tarnik
