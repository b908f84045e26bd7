/*
 * Tests save_profile and load_profile, which keep named lens distortion values k0, k1 and x0 in
 * one stored text behind the read and write callbacks of ProfileStorage. MemoryStore provides that
 * storage in memory, counts successful writes, and can be made to refuse every write. Saving trims
 * the name, checks it, and needs a second press (overwrite_armed) to replace an existing name; it
 * returns a status, the new armed flag, and a list of names only when it has written. Loading
 * installs the first entry with exactly the given name and moves the visible hills.
 */
#include "interface/logic/profiles.hpp"

#include "core/numbers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tarnik {
namespace {

// Local storage in memory; `refusal` makes every write fail with that text.
struct MemoryStore {
    // Empty means nothing has been stored yet.
    std::optional<std::string> text;
    std::optional<std::string> refusal;
    int writes = 0;

    // Both callbacks capture this, so the store must outlive the storage they make. A refused
    // write returns the error and leaves both text and writes unchanged.
    ProfileStorage storage() {
        return {[this] { return text; },
                [this](const std::string& new_text) -> Status {
                    if (refusal) return Error{*refusal};
                    ++writes;
                    text = new_text;
                    return success();
                }};
    }
};

// Only the three distortion values are set; every other parameter keeps its default.
Panorama panorama_with(double k0, double k1, double x0) {
    Panorama panorama;
    panorama.params.k0 = k0;
    panorama.params.k1 = k1;
    panorama.params.x0 = x0;
    return panorama;
}

TEST(SaveProfile, StoresTheTrimmedNameWithThePanoramasDistortion) {
    MemoryStore store;
    auto outcome =
        save_profile("  A  ", panorama_with(-0.0123, 4.5e-05, 0.25), store.storage(), false);
    EXPECT_EQ(outcome.status, "Saved distortion profile 'A'.");
    EXPECT_FALSE(outcome.overwrite_armed);
    EXPECT_EQ(outcome.profile_names, std::vector<std::string>{"A"});
    ASSERT_TRUE(store.text);
    ProfileList stored = parse_prefs(*store.text);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "A");
    // Exact equality: the values must come back unchanged after a write_prefs and parse_prefs
    // round trip.
    EXPECT_EQ(stored[0].profile.k0, -0.0123);
    EXPECT_EQ(stored[0].profile.k1, 4.5e-05);
    EXPECT_EQ(stored[0].profile.x0, 0.25);
}

TEST(SaveProfile, RefusesEmptyAndInvalidNamesWithoutWriting) {
    struct Case {
        std::string field;
        std::string status;
    };
    // Names made only of white space, including no-break and ideographic spaces, count as empty. A
    // slash makes a name invalid, and so do 256 characters, while the 255 checked below are
    // accepted.
    const Case cases[] = {
        {"", "Enter a profile name."},
        {" \t ", "Enter a profile name."},
        {"\u00a0\u3000", "Enter a profile name."},
        {"a/b", "Invalid profile name: invalid profile name"},
        {std::string(256, 'x'), "Invalid profile name: invalid profile name"},
    };
    for (const auto& c : cases) {
        MemoryStore store;
        // The call passes armed as true, and a refused name must return it unchanged.
        auto outcome = save_profile(c.field, panorama_with(0, 0, 0), store.storage(), true);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(outcome.overwrite_armed) << "the flag is left alone";
        EXPECT_FALSE(outcome.profile_names);
        EXPECT_EQ(store.writes, 0);
    }
    MemoryStore store;
    auto outcome =
        save_profile(std::string(255, 'x'), panorama_with(0, 0, 0), store.storage(), false);
    EXPECT_EQ(outcome.status,
              std::string("Saved distortion profile '") + std::string(255, 'x') + "'.");
}

TEST(SaveProfile, TrimsUnicodeWhiteSpaceFromTheName) {
    MemoryStore store;
    auto outcome = save_profile("\u00a0Lens\u3000", panorama_with(0, 0, 0), store.storage(), false);
    EXPECT_EQ(outcome.status, "Saved distortion profile 'Lens'.");
    EXPECT_EQ(outcome.profile_names, std::vector<std::string>{"Lens"});
}

TEST(SaveProfile, OverwritesAnExistingNameOnTheSecondPress) {
    MemoryStore store;
    save_profile("A", panorama_with(1, 1, 1), store.storage(), false);
    save_profile("B", panorama_with(2, 2, 2), store.storage(), false);
    std::string before = *store.text;

    // The first press on an existing name only arms the overwrite and writes nothing.
    auto first = save_profile("A", panorama_with(3, 3, 3), store.storage(), false);
    EXPECT_EQ(first.status, "Profile 'A' exists — press Save again to overwrite.");
    EXPECT_TRUE(first.overwrite_armed);
    EXPECT_FALSE(first.profile_names);
    EXPECT_EQ(*store.text, before);

    auto second = save_profile("A", panorama_with(3, 3, 3), store.storage(), first.overwrite_armed);
    EXPECT_EQ(second.status, "Saved distortion profile 'A'.");
    EXPECT_FALSE(second.overwrite_armed);
    // The replaced name moves to the end, so the list changes from A, B to B, A.
    EXPECT_EQ(second.profile_names, (std::vector<std::string>{"B", "A"}));
    ProfileList stored = parse_prefs(*store.text);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].profile.k0, 3);
}

TEST(SaveProfile, ReplacesEveryStoredEntryOfTheName) {
    MemoryStore store;
    // A is stored twice; saving removes both entries and appends one new A.
    store.text = write_prefs({{"A", {1, 1, 1}}, {"B", {2, 2, 2}}, {"A", {4, 4, 4}}});
    auto outcome = save_profile("A", panorama_with(5, 5, 5), store.storage(), true);
    EXPECT_EQ(outcome.profile_names, (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(parse_prefs(*store.text)[1].profile.k0, 5);
}

TEST(SaveProfile, ReportsAStorageFailureAndKeepsTheStoredText) {
    for (std::string_view reason : {NO_LOCAL_STORAGE, STORAGE_DENIED_OR_FULL}) {
        MemoryStore store;
        save_profile("A", panorama_with(1, 1, 1), store.storage(), false);
        std::string before = *store.text;
        store.refusal = std::string(reason);
        for (bool armed : {false, true}) {
            // For each reason and either armed state, the status carries the storage's text, the
            // flag comes back as given, and the stored text stays intact.
            auto outcome = save_profile("B", panorama_with(2, 2, 2), store.storage(), armed);
            EXPECT_EQ(outcome.status, std::string("Profile save failed: ").append(reason));
            EXPECT_EQ(outcome.overwrite_armed, armed);
            EXPECT_FALSE(outcome.profile_names);
            EXPECT_EQ(*store.text, before);
        }
    }
}

TEST(SaveProfile, DamagedStoredTextIsReadLeniently) {
    MemoryStore store;
    // The stray first line is dropped, and so is the section that has only k0; only "ok", which
    // has all three values, survives beside the new entry.
    store.text = "garbage\n[./half]\nk0:1\n[./ok]\nk0:1\nk1:2\nx0:3\n";
    auto outcome = save_profile("new", panorama_with(0, 0, 0), store.storage(), false);
    EXPECT_EQ(outcome.profile_names, (std::vector<std::string>{"ok", "new"}));
}

// A panorama with hills in view, so that a profile change moves their image positions.
Panorama panorama_in_view() {
    // A viewpoint at 46° N, 7.75° E and 3000 m, with five hills to the north between 3500 and 3900
    // m; update_angles fills their angles, positions and visible list.
    Panorama panorama;
    panorama.view_lat = 46.0 * RAD_PER_DEG;
    panorama.view_lon = 7.75 * RAD_PER_DEG;
    panorama.view_height = 3000;
    panorama.height_dist_ratio = 0.01;
    for (int i = 0; i < 5; ++i) {
        Hill hill;
        hill.name = std::string("H") + std::to_string(i);
        hill.lat = (46.1 + 0.01 * i) * RAD_PER_DEG;
        hill.lon = (7.7 + 0.02 * i) * RAD_PER_DEG;
        hill.height = 3500 + 100 * i;
        panorama.hills.push_back(hill);
    }
    panorama.params.scale = 3000;
    update_angles(panorama);
    return panorama;
}

TEST(LoadProfile, InstallsTheFirstEntryAndMovesTheVisibleHills) {
    MemoryStore store;
    // Two entries share the name B, and only the first one is installed.
    store.text = write_prefs({{"B", {0.1, -0.05, 0.02}}, {"B", {9, 9, 9}}});
    Panorama panorama = panorama_in_view();
    ASSERT_FALSE(panorama.visible.empty());
    Panorama before = panorama;

    EXPECT_EQ(load_profile("B", panorama, store.storage()), "Loaded distortion profile 'B'.");
    EXPECT_EQ(panorama.params.k0, 0.1);
    EXPECT_EQ(panorama.params.k1, -0.05);
    EXPECT_EQ(panorama.params.x0, 0.02);
    // Only the distortion changes: c_view, scale and the visible set stay as they were.
    EXPECT_EQ(panorama.params.c_view, before.params.c_view);
    EXPECT_EQ(panorama.params.scale, before.params.scale);
    EXPECT_EQ(panorama.visible, before.visible);
    for (std::size_t index : panorama.visible) {
        const Hill& hill = panorama.hills[index];
        // Each visible hill must sit where the projection now puts it with the new values, and
        // somewhere other than before.
        auto [x, y] = panorama.projection->get_coordinates(hill.alph, hill.elev, panorama.params);
        EXPECT_DOUBLE_EQ(hill.x, x) << hill.name;
        EXPECT_DOUBLE_EQ(hill.y, y) << hill.name;
        EXPECT_NE(hill.x, before.hills[index].x) << hill.name;
    }
}

TEST(LoadProfile, ReportsAMissingNameAndChangesNothing) {
    MemoryStore store;
    Panorama panorama = panorama_with(1, 2, 3);
    EXPECT_EQ(load_profile("A", panorama, store.storage()), "Profile 'A' not found.");
    // Names are compared exactly, without trimming, so " A" does not match "A" and the panorama
    // stays as it was.
    store.text = write_prefs({{" A", {4, 4, 4}}});
    EXPECT_EQ(load_profile("A", panorama, store.storage()), "Profile 'A' not found.");
    EXPECT_EQ(load_profile("", panorama, store.storage()), "Profile '' not found.");
    EXPECT_EQ(panorama.params.k0, 1);

    EXPECT_EQ(load_profile(" A", panorama, store.storage()), "Loaded distortion profile ' A'.");
    // An empty name in the section header matches an empty profile name.
    store.text = "[./]\nk0:7\nk1:7\nx0:7\n";
    EXPECT_EQ(load_profile("", panorama, store.storage()), "Loaded distortion profile ''.");
    EXPECT_EQ(panorama.params.k0, 7);
}

} // namespace
} // namespace tarnik
