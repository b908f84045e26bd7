/*
 * Builds the Find Peak list from the panorama's close hills and applies the panel's actions to a
 * page state passed and returned by value. choose_peak needs the panel to be open, and it reads
 * the panel's opening point before closing it.
 */
#include "interface/logic/find_peak.hpp"

#include "core/numbers.hpp"
#include "interface/logic/marker_actions.hpp"
#include "interface/logic/unicode_case.hpp"

#include <algorithm>
#include <cmath>

namespace tarnik {

std::string find_peak_label(const Hill& hill) {
    // Adding 0 turns the −0 of a height just below zero into 0.
    return hill.name + " (" + fixed(std::trunc(hill.height) + 0.0, 0) + " m)";
}

std::vector<FindPeakItem> find_peak_items(const Panorama& panorama, std::string_view query) {
    // The query is upper-cased once, outside the loop, while each name is upper-cased per hill, so
    // matching ignores case.
    const std::string wanted = upper_case(query);
    std::vector<FindPeakItem> items;
    for (std::size_t index : panorama.close) {
        const Hill& hill = panorama.hills[index];
        if (hill.flags & (DUPLICATE | TRACK_POINT)) continue;
        if (!wanted.empty() && upper_case(hill.name).find(wanted) == std::string::npos) continue;
        items.push_back(FindPeakItem{find_peak_label(hill), index});
    }
    // std::string compares its bytes as unsigned values, so this is the UTF-8 byte order.
    std::stable_sort(items.begin(), items.end(), [](const FindPeakItem& a, const FindPeakItem& b) {
        return a.label < b.label;
    });
    // Truncation comes after sorting, so the kept entries are the first 300 labels in byte order,
    // not the first 300 close hills.
    if (items.size() > FIND_PEAK_MAX_ITEMS) items.resize(FIND_PEAK_MAX_ITEMS);
    return items;
}

PageState search_peaks(PageState state, std::string query) {
    if (state.find_peak) state.find_peak->query = std::move(query);
    return state;
}

PageState close_find_peak(PageState state) {
    state.find_peak.reset();
    return state;
}

PageState choose_peak(PageState state, Panorama& panorama, std::size_t hill) {
    if (!state.find_peak) return state;
    // Copied out before the state is moved into add_marker.
    const FindPeak at = *state.find_peak;
    state = add_marker(std::move(state), panorama, hill, at.image_x, at.image_y);
    return close_find_peak(std::move(state));
}

} // namespace tarnik
