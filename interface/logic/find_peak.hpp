#pragma once
// The Find Peak panel's list: the peaks around the viewpoint whose names match a search text.

#include "core/panorama.hpp"
#include "interface/logic/page_state.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// The list never grows beyond this many entries; the rest are dropped without notice.
inline constexpr std::size_t FIND_PEAK_MAX_ITEMS = 300;

struct FindPeakItem {
    std::string label; // "NAME (H m)"
    std::size_t hill = 0;
    bool operator==(const FindPeakItem&) const = default;
};

// The name and the height in whole metres, truncated towards zero: "GROSSER BERG (987 m)".
std::string find_peak_label(const Hill& hill);

// Every close hill (hidden ones too, duplicates and track points never) whose name contains
// `query`, both upper-cased by the full Unicode mapping; all of them for an empty query. Sorted
// by label byte by byte, equal labels in the order of the close list; at most
// FIND_PEAK_MAX_ITEMS.
std::vector<FindPeakItem> find_peak_items(const Panorama& panorama, std::string_view query);

// The search text typed into the open panel; nothing when the panel is closed.
PageState search_peaks(PageState state, std::string query);

// Cancel, the backdrop or Escape.
PageState close_find_peak(PageState state);

// An entry chosen: marks `hill` at the point where the panel was opened, then closes the panel.
PageState choose_peak(PageState state, Panorama& panorama, std::size_t hill);

} // namespace tarnik
