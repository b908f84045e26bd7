#pragma once
// Bringing a peak list into the panorama: the shipped list at start-up and a list the user
// picks. The bytes arrive from the browser; these steps unpack, load and word the hill-database
// line.

#include "core/hill.hpp"
#include "core/panorama.hpp"
#include "interface/logic/page_state.hpp"

#include <string>
#include <string_view>

namespace tarnik {

inline constexpr const char* SHIPPED_LIST_GZ = "tarnik.dat.gz";
inline constexpr const char* SHIPPED_LIST_PLAIN = "tarnik.dat";

// The outcome of one load: `loaded` tells whether the panorama got a new hill list (the caller
// then empties the markers and the track), `message` is the new hill-database line, `console` a
// line for the browser console (lines of the list that were skipped), or empty.
struct DbLoad {
    bool loaded = false;
    std::string message;
    std::string console;
    bool picked = false; // the user's own list rather than the shipped one
};

// The start-up load from fetched bytes: `fetched` is the shipped list's fetch result, gzip
// compressed when `gzipped` (the first name), plain otherwise (the fallback name).
DbLoad load_shipped_list(Panorama& panorama, Result<Bytes> fetched, bool gzipped);

// The load of a file the user picked: `read` is the file's content or the read error. Content
// starting with the gzip magic bytes is unpacked whatever the file is called.
DbLoad load_picked_list(Panorama& panorama, Result<Bytes> read, std::string_view file_name);

// The hill-database line after a load; a new list empties the markers and the track, whose
// indices referred to the old one, and the summits fetched from OpenStreetMap join it.
PageState hill_list_loaded(PageState state, Panorama& panorama, DbLoad load);

// "Hill database: N peaks" for the panorama's current list.
std::string shipped_list_message(const Panorama& panorama);

} // namespace tarnik
