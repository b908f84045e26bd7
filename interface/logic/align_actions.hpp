#pragma once
// "Align to terrain": when the view may be aligned to the terrain's skyline, when that happens
// by itself, and what a finished alignment does to the page. The browser layer reads the photo's
// pixels and runs the core's stages (core/skyline, core/align) a slice at a time; these functions
// decide and report.

#include "core/align.hpp"
#include "core/panorama.hpp"
#include "core/result.hpp"
#include "interface/logic/page_state.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace tarnik {

inline constexpr const char* ALIGN_TO_TERRAIN = "Align to terrain";
inline constexpr const char* SHOW_PHOTO_SKYLINE = "Show photo skyline";
inline constexpr const char* FINDING_SKYLINE = "finding the skyline in the photo…";
inline constexpr const char* MATCHING_TERRAIN = "matching it to the terrain…";

// The orientation the controls show.
Orientation orientation_of(const UiParams& params);

// After a photo opened: remembers its orientation and whether its heading and focal length were
// given (EXIF or the page URL), so that the search knows what to search around.
PageState remember_opened_view(PageState state);

// Why "Align to terrain" cannot run now ("no viewpoint: …", "load or fetch terrain tiles …", the
// core's word on a viewpoint without terrain, "terrain tiles are missing for part of the view:
// N45E006, …" where cells without a tile could raise the view's skyline …); empty when it can.
std::string align_blocker(const PageState& state);

// Whether an alignment starts by itself: it could run, the photo's view came from EXIF or typed
// values and the user has changed neither the orientation nor placed markers, no view comment
// was read from the photo, no fetch of tiles is under way, no alignment changed the view yet
// (one undone stays undone when more tiles arrive), and it was not tried yet for this photo with
// these tiles.
bool auto_align_due(const PageState& state);

// What the search starts from: the current view, its heading and focal length only when given.
AlignGuess align_guess(const PageState& state, const Panorama& panorama);

// A run starts (automatic ones are noted so that they are tried once per photo and tiles). Its
// progress and what it comes to show in the alignment's line, and in the status line when the
// user asked for it: one that starts by itself leaves the status line to what the user did.
PageState align_started(PageState state, bool automatic);

// The run moves on to `what` (FINDING_SKYLINE, MATCHING_TERRAIN).
PageState align_progress(PageState state, const char* what);

// The skyline search of photo `photo_id` finished: its skyline is kept for "Show photo skyline";
// without one the run ends with the reason.
PageState skyline_found(PageState state, std::uint32_t photo_id,
                        const Result<PhotoSkyline>& skyline);

// The run for photo `photo_id`, started with the controls at `before`, finished. A confident
// result becomes the view (the controls, the status and the result line follow); otherwise the
// view stays and the line says why. A result for another photo, or arriving after the user
// changed the orientation meanwhile, changes nothing.
PageState align_finished(PageState state, Panorama& panorama, std::uint32_t photo_id,
                         Orientation before, const AlignResult& result);

// "aligned to the terrain skyline · heading 233.9° · pitch 14.1° · roll 0.4° · focal 31 mm ·
// 2,790 of 3,264 columns · rms 2.4 px", with the orientation as the controls show it.
std::string align_result_line(Orientation shown, const AlignResult& result);

// Whether the controls still show the last alignment, so that its undo control is offered.
bool alignment_undoable(const PageState& state);

// The last run's line as the panel shows it: a result only while the controls still show it (not
// once it was undone), the reason why there was none until the next run.
std::string alignment_line(const PageState& state);

// "Show photo skyline" ticked or cleared.
PageState set_show_photo_skyline(PageState state, bool on);

// The skyline found in the current photo, in the image frame, while "Show photo skyline" is on:
// runs of columns with a row, each run's first point marked `start`.
std::vector<SkylineView> build_photo_skyline_views(const PageState& state);

} // namespace tarnik
