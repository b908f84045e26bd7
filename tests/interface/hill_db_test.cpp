#include "interface/logic/hill_db.hpp"
#include "tests/support/fixtures.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tarnik {
namespace {

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes gzip_of(std::string_view text) {
    return tarnik::testing::gzip_repeated(text);
}

const std::string_view THREE_PEAKS = "Alpha,,,47.1,13.2,2000\n"
                                     "Beta,,,47.2,13.3,2100\n"
                                     "46.9,13.0,1500\n";

Result<Bytes> failure(const char* text) {
    return Error{text};
}

TEST(ShippedList, GzipAndPlainFallback) {
    Panorama panorama;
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
    DbLoad load = load_shipped_list(panorama, failure("tarnik.dat: HTTP 404"), false);
    EXPECT_FALSE(load.loaded);
    EXPECT_EQ(load.message, "Hill database failed: tarnik.dat: HTTP 404");

    // A fetched .gz that is no gzip stream is not read as plain text.
    load = load_shipped_list(panorama, bytes_of(THREE_PEAKS), true);
    EXPECT_FALSE(load.loaded);
    EXPECT_TRUE(load.message.starts_with("Hill database failed: gunzip: ")) << load.message;
    EXPECT_TRUE(panorama.hills.empty());
}

TEST(ShippedList, CountsEveryRecordOfTheShippedFile) {
    std::ifstream file(TARNIK_SOURCE_DIR "/web/tarnik.dat.gz", std::ios::binary);
    ASSERT_TRUE(file);
    Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    Panorama panorama;
    DbLoad load = load_shipped_list(panorama, std::move(bytes), true);
    EXPECT_EQ(load.message, "Hill database: 9316 peaks");
}

TEST(PickedList, ContentDecidesGzipNotTheName) {
    struct Case {
        const char* name;
        Bytes content;
        std::string message;
    };
    const Case cases[] = {
        {"alt.dat.gz", gzip_of(THREE_PEAKS), "Hill database alt.dat.gz: 3 peaks"},
        {"alt.txt", gzip_of(THREE_PEAKS), "Hill database alt.txt: 3 peaks"},
        {"plain.gz", bytes_of(THREE_PEAKS), "Hill database plain.gz: 3 peaks"},
        {"empty.dat", Bytes{}, "Hill database empty.dat: 0 peaks"},
    };
    for (const Case& c : cases) {
        Panorama panorama;
        DbLoad load = load_picked_list(panorama, c.content, c.name);
        EXPECT_TRUE(load.loaded) << c.name;
        EXPECT_EQ(load.message, c.message);
    }
    // One byte 0x1F is too short for the gzip magic: read as text, it holds no record.
    Panorama panorama;
    EXPECT_EQ(load_picked_list(panorama, Bytes{0x1F}, "one.dat").message,
              "Database failed: no peak records in the file");
}

TEST(PickedList, FailuresKeepThePreviousList) {
    Panorama panorama;
    ASSERT_TRUE(load_picked_list(panorama, bytes_of(THREE_PEAKS), "a.dat").loaded);

    DbLoad load = load_picked_list(panorama, failure("read failed: \"gone\""), "b.dat");
    EXPECT_FALSE(load.loaded);
    EXPECT_EQ(load.message, "Failed to read b.dat: read failed: \"gone\"");

    Bytes corrupt = gzip_of(THREE_PEAKS);
    corrupt.resize(corrupt.size() / 2);
    load = load_picked_list(panorama, corrupt, "c.gz");
    EXPECT_FALSE(load.loaded);
    EXPECT_TRUE(load.message.starts_with("gunzip: ")) << load.message;
    EXPECT_EQ(panorama.hills.size(), 3u);

    // A list that would unpack to gigabytes stops at the bound and changes nothing.
    const std::string_view line = "peak_1,GROSSER BERG,,47.12,11.65,2871\n";
    load = load_picked_list(
        panorama, tarnik::testing::gzip_repeated(line, MAX_UNPACKED_SIZE / line.size() + 1),
        "bomb.dat.gz");
    EXPECT_FALSE(load.loaded);
    EXPECT_EQ(load.message, "gunzip: unpacks to more than 256 MiB");
    EXPECT_EQ(panorama.hills.size(), 3u);

    // A file that holds no record, plain or packed, is not taken for an empty list.
    for (const Bytes& other :
         {bytes_of("<?xml version=\"1.0\"?><gpx></gpx>\n"), gzip_of("# only a comment\n")}) {
        load = load_picked_list(panorama, other, "track.gpx");
        EXPECT_FALSE(load.loaded);
        EXPECT_EQ(load.message, "Database failed: no peak records in the file");
        EXPECT_EQ(panorama.hills.size(), 3u);
    }
}

} // namespace
} // namespace tarnik
