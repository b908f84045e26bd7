#pragma once
// Peaks and track points, the peak-list reader and gzip unpacking.

#include "core/result.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnik {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

// Flag bits of Hill::flags.
enum HillFlag : std::uint32_t {
    DUPLICATE = 1,      // another record describes the same summit; never drawn or marked
    TERRAIN_HIDDEN = 2, // terrain nearer than the summit covers it (meaningful for close hills)
    HIDDEN = 4,         // a nearer, higher summit covers this one (meaningful for close hills)
    VISIBLE = 8,        // in the current field of view (meaningful for close hills)
    TRACK_POINT = 16,   // a GPS track point, not a summit
    FETCHED = 32        // a summit fetched from OpenStreetMap, not a record of the peak list
};

// Either way of being hidden: whatever treats a hidden hill as hidden tests this mask.
inline constexpr std::uint32_t ANY_HIDDEN = HIDDEN | TERRAIN_HIDDEN;

// One summit of the peak list or one GPS track point.
struct Hill {
    double lat = 0;    // radians
    double lon = 0;    // radians, east positive
    double height = 0; // metres above sea level
    double alph = 0;   // radians, azimuth from the viewpoint, 0 = north, clockwise, [0, 2π)
    double elev = 0;   // radians, elevation angle from the viewpoint
    double dist = 0;   // radians, great-circle central angle from the viewpoint
    double x = 0;      // image pixels from the centre, to the right
    double y = 0;      // image pixels from the centre, downwards
    std::uint32_t flags = 0;
    std::string name; // UTF-8, may be empty
};

// Reads a numeric field of the peak list leniently: trimmed, empty gives 0, otherwise the
// longest leading part that reads as a decimal number (2917m gives 2917), else 0.
double read_lenient_number(std::string_view field);

// A peak list as read: its records, and what tells a list from some other file.
struct PeakList {
    std::vector<Hill> hills;     // in file order
    std::size_t other_lines = 0; // lines that are neither records, blank, nor "#" comments
    bool control_bytes = false;  // a NUL or another control byte that no text file holds
};

// Every record of a peak list, in file order. Lines are cut at LF only; a line of six
// comma-separated fields is a named record (name, then latitude, longitude and height in fields
// 4-6), a line of three fields an unnamed one; any other line is skipped. Bytes are ISO 8859-1;
// a UTF-8 byte order mark at the start is not part of the first line.
PeakList read_peak_list(ByteView bytes);

// Why `list` is no peak list, in a few words ("binary data", "3 of 412 lines are records", "no
// peak records"), or empty when it is one. A photo, an archive or a track picked by mistake
// yields a few chance records; loading those would throw away the list in use. A list without
// any line (an empty file) is a list.
std::string why_not_a_peak_list(const PeakList& list, std::size_t byte_count);

// The indices 0..n-1 of `keys` ordered by key, largest first; equal keys keep their index order
// and keys that are not numbers go last, in index order: the order a stable sort of the indices
// by key gives.
std::vector<std::size_t> indices_by_descending(std::span<const double> keys);

// Flags records that repeat a summit (within 1e-5 rad of latitude and longitude and 50 m of
// height) as DUPLICATE; of each group the northernmost, then earliest, record stays unflagged.
// Never clears a flag; track points flag nothing but can be flagged.
void mark_duplicates(std::vector<Hill>& hills);

// The most a peak list may unpack to. The densest real lists are tens of MB; a file that unpacks
// further is a mistake or a compression bomb, and would exhaust the page's memory.
inline constexpr std::size_t MAX_UNPACKED_SIZE = std::size_t{256} << 20;

// The first gzip member of `bytes`, unpacked and checked; errors read "gunzip: " + zlib's message.
// Unpacking stops with an error as soon as the output would exceed `max_size` bytes.
Result<Bytes> gunzip(ByteView bytes, std::size_t max_size = MAX_UNPACKED_SIZE);

} // namespace tarnik
