#pragma once
// A GPS track in the page: a GPX file's points replace the previous track in the panorama.

#include "core/panorama.hpp"
#include "core/result.hpp"
#include "interface/logic/page_state.hpp"

#include <string>

namespace tarnik {

// The GPX file `file_name` was read (`read`: its bytes, or why they could not be read). Its track
// points replace the previous track; the markers stay. On any failure the previous track stays
// and the status line says why: "Failed to read NAME: …", "GPX failed: …".
PageState load_track(PageState state, Panorama& panorama, const Result<Bytes>& read,
                     const std::string& file_name);

// A GPX file refused for `error`: "GPX failed: " + error; the previous track stays.
PageState track_refused(PageState state, const std::string& error);

} // namespace tarnik
