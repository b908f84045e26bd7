/*
 * Checks the find-a-peak list. find_peak_label formats one hill. find_peak_items filters the
 * panorama's close list by flags and a case-folded substring query, sorts by label bytes and caps
 * the length. peak and surroundings build the input so that membership in the close list, and its
 * order, are controlled.
 */
#include "interface/logic/find_peak.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnik {
namespace {

Hill peak(std::string name, double height, std::uint32_t flags = 0) {
    Hill hill;
    hill.name = std::move(name);
    hill.height = height;
    hill.flags = flags;
    return hill;
}

// A panorama whose close list is every hill but the last, in reverse order.
Panorama surroundings(std::vector<Hill> hills) {
    Panorama panorama;
    panorama.hills = std::move(hills);
    // Counting down from size − 1 with a post-decrement pushes size − 2 first, so the last hill
    // never enters the close list and the rest go in from last to first.
    for (std::size_t i = panorama.hills.size() - 1; i-- > 0;)
        panorama.close.push_back(i);
    return panorama;
}

std::vector<std::string> labels(const std::vector<FindPeakItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.label);
    return out;
}

TEST(FindPeakLabel, NameAndHeightTruncatedTowardsZero) {
    // Heights are truncated, not rounded: 987.6 gives 987 and -12.7 gives -12; -0.4 truncates to
    // zero and prints without a sign.
    EXPECT_EQ(find_peak_label(peak("GROSSER BERG", 987.6)), "GROSSER BERG (987 m)");
    EXPECT_EQ(find_peak_label(peak("Mole", -12.7)), "Mole (-12 m)");
    EXPECT_EQ(find_peak_label(peak("Shore", -0.4)), "Shore (0 m)");
    EXPECT_EQ(find_peak_label(peak("", 4808.99)), " (4808 m)");
}

TEST(FindPeakItems, CloseSummitsOnlyHiddenIncludedSortedByBytes) {
    Panorama panorama = surroundings({
        peak("Écrins", 4102),             // 0: É sorts after every ASCII letter
        peak("Zugspitze", 2962),          // 1
        peak("Ab Berg", 100),             // 2
        peak("Ab", 100),                  // 3: a prefix sorts first
        peak("Shadow", 2000, HIDDEN),     // 4: listed
        peak("Twin", 1000, DUPLICATE),    // 5: never
        peak("Track", 1500, TRACK_POINT), // 6: never
        peak("Far away", 3000),           // 7: not close
    });
    // Of the seven close hills, the DUPLICATE and TRACK_POINT ones drop out and the HIDDEN one
    // stays, leaving five. item.hill indexes panorama.hills, so Shadow is 4 and Écrins 0.
    std::vector<FindPeakItem> items = find_peak_items(panorama, "");
    EXPECT_EQ(labels(items),
              (std::vector<std::string>{"Ab (100 m)", "Ab Berg (100 m)", "Shadow (2000 m)",
                                        "Zugspitze (2962 m)", "Écrins (4102 m)"}));
    EXPECT_EQ(items[2].hill, 4u);
    EXPECT_EQ(items[4].hill, 0u);
}

TEST(FindPeakItems, SearchIgnoresCaseByTheFullUnicodeMapping) {
    Panorama panorama = surroundings({
        peak("GROSSER BERG", 987.6),                              // 0
        peak("Großglockner", 3798),                               // 1
        peak("\u038c\u03bb\u03c5\u03bc\u03c0\u03bf\u03c2", 2918), // 2: Όλυμπος
        peak("Эльбрус", 5642),                                    // 3
        peak("Pic d'Écrins", 4102),                               // 4
        peak("unused", 0),                                        // 5: not close
    });
    struct Case {
        const char* query;
        std::vector<std::size_t> hills; // in label order
    };
    // Query and name are both folded: ß to ss, final ς to σ, capitals to small. Accented and plain
    // letters stay distinct, so "ecr" finds nothing, and ΟΛΥΜΠΟΣ folds to a plain ο that differs
    // from the name's ό.
    const Case cases[] = {
        {"berg", {0}},
        {"ERG", {0}},
        {"groß", {0, 1}}, // GROSS matches both
        {"GROSSG", {1}},
        {"\u03cc\u03bb\u03c5\u03bc\u03c0\u03bf\u03c3", {2}}, // όλυμποσ
        {"\u039f\u039b\u03a5\u039c\u03a0\u039f\u03a3", {}},  // ΟΛΥΜΠΟΣ: another letter
        {"\u03bb\u03c5\u03bc\u03c0\u03bf\u03c2", {2}},       // λυμπος, final sigma
        {"эльб", {3}},
        {"ÉCRINS", {4}},
        {"écr", {4}},
        {"ecr", {}},
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> hills;
        for (const auto& item : find_peak_items(panorama, c.query))
            hills.push_back(item.hill);
        EXPECT_EQ(hills, c.hills) << c.query;
    }
}

TEST(FindPeakItems, EqualLabelsKeepTheCloseOrderAndTheListStopsAt300) {
    std::vector<Hill> hills;
    for (int i = 0; i < 400; ++i)
        hills.push_back(peak("Peak " + std::to_string(1000 + i), 1000));
    // Its height 1000.9 truncates to 1000, giving hill 400 the same label as hill 0.
    hills.push_back(peak("Peak 1000", 1000.9)); // same label as hill 0
    hills.push_back(peak("unused", 0));
    Panorama panorama = surroundings(std::move(hills));

    std::vector<FindPeakItem> items = find_peak_items(panorama, "peak");
    ASSERT_EQ(items.size(), FIND_PEAK_MAX_ITEMS);
    // The close list runs backwards, so hill 400 comes before hill 0.
    EXPECT_EQ(items[0], (FindPeakItem{"Peak 1000 (1000 m)", 400}));
    EXPECT_EQ(items[1], (FindPeakItem{"Peak 1000 (1000 m)", 0}));
    EXPECT_EQ(items[2].label, "Peak 1001 (1000 m)");
    // After the two "Peak 1000" items come 1001 to 1298, 298 more, for 300 in all; the rest are
    // cut.
    EXPECT_EQ(items.back().label, "Peak 1298 (1000 m)");
}

} // namespace
} // namespace tarnik
