/*
 * Turns a server's named summit records into hills and merges them into a panorama's hill list.
 * summits_from_records keeps records with a name, a position on the globe and a height that
 * read_ele accepts, converting degrees to radians. new_summits drops fetched summits that repeat
 * an earlier fetched record exactly, or lie within SAME_SUMMIT_DISTANCE and SAME_SUMMIT_HEIGHT of
 * a peak-list record. add_fetched_summits inserts the rest just before the first track point, then
 * re-marks duplicates and calls update_angles. remove_fetched_summits erases every FETCHED hill
 * and recomputes.
 */
#include "core/fetched_summits.hpp"

#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tarnik {

namespace {

constexpr double METRES_PER_FOOT = 0.3048;
constexpr double LOWEST_SUMMIT = -500; // metres
constexpr double HIGHEST_SUMMIT = 9000;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t digits_at(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end]))
        ++end;
    return end - at;
}

// The tag with its no-break spaces (U+00A0, U+202F) read as spaces and white space trimmed.
std::string plain_spaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i, 2) == "\xC2\xA0") {
            out += ' ';
            // Together with the loop's own increment this skips both bytes of the sequence; the
            // three-byte branch below skips three the same way.
            i += 1;
        } else if (text.substr(i, 3) == "\xE2\x80\xAF") {
            out += ' ';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return std::string(trim(out));
}

// Metres per unit for the unit words an `ele` tag carries; nothing for any other word.
std::optional<double> unit_factor(std::string_view word) {
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    // The empty word counts as metres, so a bare number such as "4478" is read in metres.
    for (const char* metres : {"", "m", "m.", "metre", "metres", "meter", "meters"})
        if (lower == metres) return 1.0;
    for (const char* feet : {"ft", "ft.", "feet", "foot", "'", "\xE2\x80\xB2"})
        if (lower == feet) return METRES_PER_FOOT;
    return std::nullopt;
}

// Peak-list records are the hills flagged neither FETCHED nor TRACK_POINT.
bool is_listed(const Hill& hill) {
    return !(hill.flags & (FETCHED | TRACK_POINT));
}

// Position and name: the same node in two answers.
bool same_record(const Hill& a, const Hill& b) {
    return a.lat == b.lat && a.lon == b.lon && a.name == b.name;
}

bool record_before(const Hill& a, const Hill& b) {
    if (a.lat != b.lat) return a.lat < b.lat;
    if (a.lon != b.lon) return a.lon < b.lon;
    return a.name < b.name;
}

// The first track point's index: where fetched summits go in.
std::size_t track_start(const std::vector<Hill>& hills) {
    // With no track points this returns hills.size(), so fetched summits are appended at the end.
    auto first = std::find_if(hills.begin(), hills.end(),
                              [](const Hill& hill) { return hill.flags & TRACK_POINT; });
    return static_cast<std::size_t>(first - hills.begin());
}

} // namespace

std::optional<double> read_ele(std::string_view tag) {
    const std::string text = plain_spaces(tag);
    std::string number;
    std::size_t i = 0;
    // The sign is copied into `number`, so parse_decimal applies it.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];

    const std::size_t lead = digits_at(text, i);
    if (lead == 0) return std::nullopt;
    number.append(text, i, lead);
    i += lead;
    // Thousands: after a lead of at most three digits, groups of exactly three digits, all
    // behind the same separator.
    char grouped_by = 0;
    // Example "1 234": lead 1, then a space and exactly three digits give "1234" at i = 5.
    // "1234,567" has a lead of 4, so its comma is read below as a decimal comma (1234.567).
    // "1,2345" has four digits after the comma, not three, so it is not grouped and also becomes a
    // decimal comma (1.2345).
    while (lead <= 3 && i + 1 < text.size() && (text[i] == ',' || text[i] == ' ') &&
           (grouped_by == 0 || grouped_by == text[i]) && digits_at(text, i + 1) == 3) {
        grouped_by = text[i];
        number.append(text, i + 1, 3);
        i += 4;
    }
    const bool decimal_point = i < text.size() && text[i] == '.';
    // Once commas have grouped thousands, a further comma is not a decimal comma: "4,478,5" leaves
    // ",5" as the unit word, which unit_factor rejects.
    const bool decimal_comma = i < text.size() && text[i] == ',' && grouped_by != ',';
    if (decimal_point || decimal_comma) {
        const std::size_t fraction = digits_at(text, i + 1);
        // "12," gives nothing, while "12." is read as 12.
        if (decimal_comma && fraction == 0) return std::nullopt;
        number += '.';
        number.append(text, i + 1, fraction);
        i += 1 + fraction;
    }

    // Example "14,411 ft": the digits become 14411 and the word "ft" gives 0.3048, so the height
    // is 4392.4728 m.
    std::optional<double> factor = unit_factor(trim(std::string_view(text).substr(i)));
    std::optional<double> value = parse_decimal(number);
    if (!factor || !value) return std::nullopt;
    const double metres = *value * *factor;
    // Written as a negated range test, so a NaN value is also rejected.
    if (!(metres >= LOWEST_SUMMIT && metres <= HIGHEST_SUMMIT)) return std::nullopt;
    return metres;
}

FetchedSummits summits_from_records(std::span<const SummitRecord> records) {
    FetchedSummits out;
    out.hills.reserve(records.size());
    for (const SummitRecord& record : records) {
        const std::string_view name = trim(record.name);
        // A name made only of ordinary or no-break spaces is skipped. The stored name is trimmed
        // only by trim, so no-break spaces at its ends stay.
        if (plain_spaces(name).empty()) continue;
        // The negated form also skips NaN coordinates.
        if (!(std::abs(record.lat) <= 90 && std::abs(record.lon) <= 180)) continue;
        std::optional<double> height = read_ele(record.ele);
        if (!height) {
            ++out.without_height;
            continue;
        }
        Hill& hill = out.hills.emplace_back();
        hill.lat = record.lat * RAD_PER_DEG;
        hill.lon = record.lon * RAD_PER_DEG;
        hill.height = *height;
        hill.flags = FETCHED;
        hill.name = std::string(name);
    }
    return out;
}

bool same_summit(const Hill& a, const Hill& b) {
    return std::abs(a.height - b.height) <= SAME_SUMMIT_HEIGHT &&
           ground_distance(a.lat, a.lon, b.lat, b.lon) <= SAME_SUMMIT_DISTANCE;
}

std::vector<std::size_t> new_summits(std::span<const Hill> hills, std::span<const Hill> fetched) {
    // The list's records by latitude: only those within the distance's latitude band of a
    // fetched summit can be the same summit.
    std::vector<const Hill*> listed;
    for (const Hill& hill : hills)
        if (is_listed(hill) && !std::isnan(hill.lat)) listed.push_back(&hill);
    std::sort(listed.begin(), listed.end(),
              [](const Hill* a, const Hill* b) { return a->lat < b->lat; });
    // The band is an angle in radians. The tiny widening keeps a pair exactly SAME_SUMMIT_DISTANCE
    // apart from being lost to rounding at the band's edge.
    const double band = SAME_SUMMIT_DISTANCE / MEAN_EARTH_RADIUS * (1 + 1e-9);

    // Summits fetched before and the new ones, ordered by record, to find repeated nodes; `index`
    // is the place in `fetched`, or NOT_NEW for one fetched before.
    constexpr std::size_t NOT_NEW = static_cast<std::size_t>(-1);
    struct Record {
        const Hill* hill;
        std::size_t index;
    };
    std::vector<Record> records;
    for (const Hill& hill : hills)
        if (hill.flags & FETCHED) records.push_back({&hill, NOT_NEW});
    for (std::size_t i = 0; i < fetched.size(); ++i)
        records.push_back({&fetched[i], i});
    // Stable: of equal records, one fetched before comes first, then the earliest new one.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return record_before(*a.hill, *b.hill);
    });
    std::vector<bool> repeated(fetched.size(), false);
    // Equal records are adjacent after the sort, so comparing neighbours is enough. Only new
    // entries get marked: of two identical new ones, the later is marked, and a new one that
    // matches an earlier fetched record is marked.
    for (std::size_t k = 1; k < records.size(); ++k) {
        if (records[k].index != NOT_NEW && same_record(*records[k - 1].hill, *records[k].hill))
            repeated[records[k].index] = true;
    }

    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        if (repeated[i]) continue;
        const Hill& summit = fetched[i];
        // Starts at the first listed record whose latitude is at least the summit's latitude minus
        // the band.
        auto first = std::lower_bound(listed.begin(), listed.end(), summit.lat - band,
                                      [](const Hill* h, double lat) { return h->lat < lat; });
        bool known = false;
        // Stops at the first match or at the first record north of the band.
        for (auto it = first; it != listed.end() && (*it)->lat <= summit.lat + band && !known; ++it)
            known = same_summit(**it, summit);
        if (!known) fresh.push_back(i);
    }
    return fresh;
}

std::size_t add_fetched_summits(Panorama& panorama, std::span<const Hill> fetched) {
    const std::vector<std::size_t> fresh = new_summits(panorama.hills, fetched);
    std::vector<Hill> summits;
    summits.reserve(fresh.size());
    for (std::size_t i : fresh) {
        summits.push_back(fetched[i]);
        // Resetting the flags drops anything else the copy carried, such as DUPLICATE, before
        // mark_duplicates runs over the whole list again.
        summits.back().flags = FETCHED;
    }
    std::vector<Hill>& hills = panorama.hills;
    const auto at = static_cast<std::ptrdiff_t>(track_start(hills));
    hills.insert(hills.begin() + at, std::make_move_iterator(summits.begin()),
                 std::make_move_iterator(summits.end()));
    mark_duplicates(hills);
    update_angles(panorama);
    return fresh.size();
}

std::size_t remove_fetched_summits(Panorama& panorama) {
    const std::size_t removed = static_cast<std::size_t>(
        std::erase_if(panorama.hills, [](const Hill& hill) { return hill.flags & FETCHED; }));
    update_angles(panorama);
    return removed;
}

} // namespace tarnik
