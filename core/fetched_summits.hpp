#pragma once
// Summits fetched from OpenStreetMap: reading their `ele` tags, turning the records of an answer
// into hills, and joining them to the peak list in use (and taking them out again).
//
// The panorama's hill list then holds the peak list's records, the fetched summits (flagged
// FETCHED) and the track points, in that order: the list's records keep their indices while
// summits come and go, and only the track points move.

#include "core/hill.hpp"
#include "core/panorama.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

// A fetched summit this close to a record of the peak list is that record's summit.
inline constexpr double SAME_SUMMIT_DISTANCE = 100; // metres along the ground
inline constexpr double SAME_SUMMIT_HEIGHT = 50;    // metres

// The height in metres that an `ele` tag gives, read leniently: "4478", "4478 m", "4478.5",
// "4,478" and "1 234" (thousands grouped by three), "1234,5" (a decimal comma), "14,411 ft"
// (feet, also "feet", "foot" and "'"; metres also "metre(s)", "meter(s)"), any letter case.
// Nothing for anything else, and for heights outside −500 … 9,000 m, which no summit has.
std::optional<double> read_ele(std::string_view text);

// One named summit of an answer, as the server sent it.
struct SummitRecord {
    double lat = 0;   // degrees
    double lon = 0;   // degrees
    std::string name; // UTF-8
    std::string ele;  // the `ele` tag as written; empty when the node has none
};

struct FetchedSummits {
    std::vector<Hill> hills;        // flagged FETCHED, in the answer's order
    std::size_t without_height = 0; // named summits left out for want of a usable height
};

// The hills of the records that have a name (not only white space), a position on the globe and
// a usable height; those without a usable height are counted.
FetchedSummits summits_from_records(std::span<const SummitRecord> records);

// Whether two summits are one: at most SAME_SUMMIT_DISTANCE apart along the ground (mean Earth
// radius) and SAME_SUMMIT_HEIGHT apart in height.
bool same_summit(const Hill& a, const Hill& b);

// The indices into `fetched`, in order, of the summits that `hills` lacks: not the same summit
// (same_summit) as a record of the peak list among `hills`, and not the very record (position
// and name) of a summit fetched before or earlier in `fetched`: neighbouring answers share the
// nodes on their common edge. Track points are no summits and match nothing.
std::vector<std::size_t> new_summits(std::span<const Hill> hills, std::span<const Hill> fetched);

// Puts the new summits of `fetched` (new_summits) into the hill list after the summits already
// there and before the track points, flags duplicates over the whole list and recomputes
// (update_angles). Returns the number added: the track points moved up by that many places.
std::size_t add_fetched_summits(Panorama& panorama, std::span<const Hill> fetched);

// Takes every FETCHED hill out of the hill list and recomputes; the peak list's records and the
// track points keep their order. Returns the number removed: the track points moved down by that
// many places.
std::size_t remove_fetched_summits(Panorama& panorama);

} // namespace tarnik
