/*
 * Pure state steps for aligning the photo's orientation to the terrain skyline: each function
 * takes PageState by value and returns the changed copy, or answers a question about it.
 * align_blocker gathers the preconditions into one reason the user can read, and auto_align_due
 * adds the conditions for a run that starts by itself. A run goes align_started, any number of
 * align_progress, skyline_found, then align_finished; skyline_found and align_finished ignore
 * answers for a photo no longer open, and align_finished discards the result when the view changed
 * since `before`. Only align_finished writes to the Panorama, then derives the page's parameters
 * back from it.
 */
#include "interface/logic/align_actions.hpp"

#include "core/numbers.hpp"
#include "interface/logic/photo_actions.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace tarnik {

namespace {

// Whether the page has a viewpoint to align from: the photo's position or one typed (the fields
// start at 0, 0 without one).
bool has_viewpoint(const PageState& state) {
    const UiParams& p = state.params;
    // A non-finite coordinate rules out a viewpoint before the position check.
    if (!std::isfinite(p.latitude) || !std::isfinite(p.longitude)) return false;
    // A typed 0, 0 counts as no viewpoint unless the photo itself carries a position.
    return has_position(state.metadata) || p.latitude != 0 || p.longitude != 0;
}

// Whether one of `azimuths` (radians in [0, 2π), ascending) lies within `reach` of `centre`,
// as |normalise_angle(azimuth − centre)| ≤ reach tells. Bisection finds the window; only its
// edges can fail the test, so few azimuths are tested.
bool any_within(const std::vector<double>& azimuths, double centre, double reach) {
    auto within = [&](double azimuth) {
        return std::abs(normalise_angle(azimuth - centre)) <= reach;
    };
    // Rounding may put an azimuth on the window's edge a hair outside the search's window.
    constexpr double SLACK = 1e-9;
    // When the window covers the whole circle (reach near π) or the start is not finite, every
    // azimuth is tested instead.
    const double span = 2 * (reach + SLACK);
    // fmod keeps the sign, hence the wrap below. Example: centre 0.1, reach 0.3 gives start ≈
    // −0.2, wrapped to ≈ 6.083; the walk begins at the first azimuth at or after it and runs past
    // the vector's end to its start, stopping after a span of 0.6.
    double start = std::fmod(centre - reach - SLACK, TWO_PI);
    if (!(span < TWO_PI) || !std::isfinite(start))
        return std::any_of(azimuths.begin(), azimuths.end(), within);
    if (start < 0) start += TWO_PI;
    const std::size_t n = azimuths.size();
    const auto first = std::lower_bound(azimuths.begin(), azimuths.end(), start);
    const std::size_t at = static_cast<std::size_t>(first - azimuths.begin());
    for (std::size_t k = 0; k < n; ++k) {
        const double azimuth = azimuths[(at + k) % n];
        double ahead = azimuth - start;
        if (ahead < 0) ahead += TWO_PI;
        // Along the walk `ahead` never decreases, since the azimuths are ascending and those past
        // the wrap gain 2π, so the first one beyond the span ends the search.
        if (ahead > span) break;
        if (within(azimuth)) return true;
    }
    return false;
}

// Cells without a tile in the view's directions where terrain as high as the highest loaded could
// stand above the skyline computed without them: the view's skyline is not known there.
std::vector<TileCell> missing_in_view(const PageState& state) {
    std::vector<TileCell> cells;
    // The width of at least 1 keeps a zero-width image out of scale_from_focal.
    const double scale = scale_from_focal(state.params.focal_35mm, std::max(state.image_w, 1u));
    // The reach is half the horizontal field of view plus one degree: a 4,000 px wide image at
    // scale 3,000 gives atan(0.667) ≈ 33.7°, plus 1°.
    const double reach = std::atan(0.5 * state.image_w / scale) + RAD_PER_DEG;
    // The heading turns into radians to compare with the cells' azimuths.
    const double heading = state.params.azimuth * RAD_PER_DEG;
    // The skyline is dereferenced without a check; align_blocker calls this only after finding it
    // present.
    for (const UnknownCell& cell : state.terrain.skyline->unknown)
        if (any_within(cell.could_rise_at, heading, reach)) cells.push_back(cell.cell);
    return cells;
}

// What the run is doing or came to, in the alignment's line; in the status line too when the
// user asked for the run (one that started by itself leaves the status to what the user did).
PageState report(PageState state, std::string line) {
    if (!state.align.automatic) state.status = line;
    state.align.line = std::move(line);
    return state;
}

// One decimal, without a minus before a value that rounds to zero.
std::string one_decimal(double value) {
    std::string text = fixed(value, 1);
    // fixed gives "-0.0" for values such as −0.04, hence the replacement.
    return text == "-0.0" ? "0.0" : text;
}

} // namespace

Orientation orientation_of(const UiParams& params) {
    return Orientation{params.azimuth, params.pitch, params.roll, params.focal_35mm};
}

PageState remember_opened_view(PageState state) {
    PageAlign& align = state.align;
    align.opened = orientation_of(state.params);
    // The heading counts as known from the photo's direction, a user override or the comment; the
    // focal length likewise from either focal field, an override or the comment.
    align.heading_known = std::isfinite(state.metadata.direction) || state.overrides.az ||
                          state.metadata.from_comment;
    align.focal_known = std::isfinite(state.metadata.focal_length_35mm) ||
                        std::isfinite(state.metadata.focal_length) || state.overrides.focal ||
                        state.metadata.from_comment;
    // A newly opened view starts with no run, no applied or recorded alignment, and no photo
    // skyline.
    align.running = false;
    align.applied = false;
    align.line.clear();
    align.aligned.reset();
    align.skyline.reset();
    align.skyline_photo = 0;
    return state;
}

std::string align_blocker(const PageState& state) {
    const PageTerrain& terrain = state.terrain;
    // The checks run in order and the first that fails is the one reported.
    if (!state.has_photo()) return "open a photo first";
    if (state.align.running) return "aligning…";
    if (state.projection_index != 0) return "only a normal (rectilinear) view can be aligned";
    if (!has_viewpoint(state)) return "no viewpoint: type the camera's latitude and longitude";
    if (terrain.loaded.empty() || !terrain.tiles)
        return "load or fetch terrain tiles for the view first";
    if (!terrain.use) return "tick \"Use terrain\" to align to it";
    if (terrain.fetch.running) return "waiting for the terrain tiles…";
    if (!terrain.skyline) return "the terrain's skyline is not computed yet";
    if (auto problem = viewpoint_problem(*terrain.tiles, terrain.skyline->eye)) return *problem;
    std::vector<TileCell> missing = missing_in_view(state);
    if (!missing.empty()) {
        // Sorting by latitude then longitude gives the missing names in the same order every time.
        std::sort(missing.begin(), missing.end(), [](TileCell a, TileCell b) {
            return std::tie(a.lat, a.lon) < std::tie(b.lat, b.lon);
        });
        std::string names;
        for (const TileCell& cell : missing)
            names += (names.empty() ? "" : ", ") + tile_cell_name(cell);
        return "terrain tiles are missing for part of the view: " + names;
    }
    return {};
}

bool auto_align_due(const PageState& state) {
    const PageAlign& align = state.align;
    if (!align_blocker(state).empty()) return false;
    // A view read from the comment, or one already aligned, never aligns by itself; neither does
    // one with markers placed.
    if (state.metadata.from_comment || align.applied) return false;
    if (!state.markers.empty()) return false;
    // Any change to the orientation since the view was opened stops the automatic run.
    if (orientation_of(state.params) != align.opened) return false;
    // The same photo with the same tile version is tried only once; align_started records the pair
    // for automatic runs.
    return align.tried_photo != state.photo_id || align.tried_tiles != state.terrain.version;
}

AlignGuess align_guess(const PageState& state, const Panorama& panorama) {
    const ViewParams& p = panorama.params;
    const PageAlign& align = state.align;
    // A heading or focal length the user set since counts as given.
    const Orientation now = orientation_of(state.params);
    AlignGuess guess;
    // A heading or scale left unknown and unchanged stays at AlignGuess's default, while pitch,
    // roll and the lens terms are always taken from the panorama.
    if (align.heading_known || now.azimuth != align.opened.azimuth) guess.c_view = p.c_view;
    if (align.focal_known || now.focal != align.opened.focal) guess.scale = p.scale;
    guess.c_pitch = p.c_pitch;
    guess.c_roll = p.c_roll;
    guess.k0 = p.k0;
    guess.k1 = p.k1;
    guess.x0 = p.x0;
    return guess;
}

PageState align_started(PageState state, bool automatic) {
    PageAlign& align = state.align;
    align.running = true;
    align.aligned.reset();
    if (automatic) {
        // Recording the photo and tile version here is what keeps auto_align_due from firing again
        // on the same pair.
        align.tried_photo = state.photo_id;
        align.tried_tiles = state.terrain.version;
    }
    align.automatic = automatic;
    return report(std::move(state), FINDING_SKYLINE);
}

PageState align_progress(PageState state, const char* what) {
    // Progress arriving after the run ended changes nothing.
    if (!state.align.running) return state;
    return report(std::move(state), what);
}

PageState skyline_found(PageState state, std::uint32_t photo_id,
                        const Result<PhotoSkyline>& skyline) {
    // An answer for a photo no longer open is dropped.
    if (photo_id != state.photo_id) return state;
    PageAlign& align = state.align;
    // The photo id is recorded even on failure, with the skyline cleared, so the drawn skyline
    // belongs to this photo.
    align.skyline_photo = photo_id;
    if (skyline) {
        align.skyline = std::make_shared<const PhotoSkyline>(skyline.value());
        return align_progress(std::move(state), MATCHING_TERRAIN);
    }
    align.skyline.reset();
    align.running = false;
    return report(std::move(state), "not aligned: " + skyline.error());
}

PageState align_finished(PageState state, Panorama& panorama, std::uint32_t photo_id,
                         Orientation before, const AlignResult& result) {
    if (photo_id != state.photo_id) return state;
    PageAlign& align = state.align;
    align.running = false;
    // If the user moved the view while the run worked, the result is dropped and the user's view
    // is kept.
    if (orientation_of(state.params) != before) {
        return report(std::move(state),
                      "not aligned: the view was changed while the alignment ran");
    }
    if (!result.confident) {
        return report(std::move(state), "not aligned: " + result.message);
    }
    ViewParams& p = panorama.params;
    p.c_view = result.params.c_view;
    p.c_pitch = result.params.c_pitch;
    p.c_roll = result.params.c_roll;
    p.scale = result.params.scale;
    // After the new angles and scale go in, the visible mountains are recomputed and the page's
    // parameters are derived back from the panorama, so the fields show what was applied.
    update_visible_mountains(panorama);
    state.params = ui_params_from(panorama, state.image_w, state.params.label_size);
    const Orientation shown = orientation_of(state.params);
    align.applied = true;
    // The orientation as shown is stored, since alignment_undoable compares it with the page's
    // parameters.
    align.aligned = shown;
    return report(std::move(state), align_result_line(shown, result));
}

std::string align_result_line(Orientation shown, const AlignResult& result) {
    return "aligned to the terrain skyline · heading " + one_decimal(shown.azimuth) + "° · pitch " +
           one_decimal(shown.pitch) + "° · roll " + one_decimal(shown.roll) + "° · focal " +
           fixed(shown.focal, 0) + " mm · " + grouped(result.columns) + " of " +
           grouped(result.photo_columns) + " columns · rms " + fixed(result.rms_px, 1) + " px";
}

bool alignment_undoable(const PageState& state) {
    const PageAlign& align = state.align;
    // Undo is offered only while the view still equals the one the alignment set.
    return !align.running && align.aligned && *align.aligned == orientation_of(state.params);
}

std::string alignment_line(const PageState& state) {
    // Once the user has moved away from an applied alignment its line disappears; lines of runs
    // that did not align stay.
    if (state.align.aligned && !alignment_undoable(state)) return {};
    return state.align.line;
}

PageState set_show_photo_skyline(PageState state, bool on) {
    state.align.show_skyline = on;
    return state;
}

std::vector<SkylineView> build_photo_skyline_views(const PageState& state) {
    std::vector<SkylineView> views;
    const PageAlign& align = state.align;
    // A skyline found for another photo is not drawn.
    if (!align.show_skyline || !align.skyline || align.skyline_photo != state.photo_id)
        return views;
    const PhotoSkyline& skyline = *align.skyline;
    bool start = true;
    for (std::size_t c = 0; c < skyline.rows.size(); ++c) {
        // A NaN column breaks the line and the next point starts a new stroke: rows [1, NaN, 2, 3]
        // give points at columns 0 (start), 2 (start) and 3.
        if (std::isnan(skyline.rows[c])) {
            start = true;
            continue;
        }
        views.push_back(SkylineView{skyline.column_x(c), skyline.column_y(c), start, false});
        start = false;
    }
    return views;
}

} // namespace tarnik
