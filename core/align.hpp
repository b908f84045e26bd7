#pragma once
// The view of a photo aligned to the terrain: heading, pitch, roll and scale found by matching
// the skyline in the photo (core/skyline) against the skyline the terrain draws around the
// viewpoint (the horizon of core/terrain), for the rectilinear projection.
//
// The search: the photo's skyline, thinned to about a hundred columns, is turned into
// directions for a grid of scales, rolls and pitches; for every heading of the search range each
// column votes for the pitch that puts it on the terrain's skyline, and the headings where many
// columns agree become candidates, a few from every scale. Each candidate is refined by least
// squares on the thinned columns, the best of them on every column of the photo's skyline against
// the terrain's skyline projected into the photo, with a robust weight that lets go of columns
// that do not match (trees, masts, clouds: all of them rise above the terrain's skyline, so a
// column that shows sky where the terrain should stand counts against a view). The best view is
// taken only when it matches enough of the photo closely, shows sky where the terrain should
// stand in few columns, and scores clearly better than the best other view: a wrong confident
// answer is worse than none.
//
// Like the skyline, the alignment runs in stages, so that a page can do one at a time.

#include "core/projection.hpp"
#include "core/rectilinear.hpp"
#include "core/skyline.hpp"
#include "core/terrain.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnik {

// What the search starts from.
struct AlignGuess {
    // Radians: the heading searched ±45° around; all round without one.
    std::optional<double> c_view;
    // Pixels per unit: the scale searched ±25 % around; without one, the scales of 15 to 300 mm
    // (35 mm equivalent on the photo's width).
    std::optional<double> scale;
    double c_pitch = 0; // radians, searched ±25° around
    double c_roll = 0;  // radians, searched ±10° around
    // The lens distortion, kept as it is.
    double k0 = 0, k1 = 0, x0 = 0;
};

// The terrain's skyline all round at this step is what the search matches against.
inline constexpr double COARSE_HORIZON_STEP = 0.05 * 0.017453292519943295; // radians

struct AlignResult {
    bool confident = false; // the view is the answer; otherwise `message` says why not
    // The best view found (the answer when confident); the guess's distortion.
    ViewParams params;
    double rms_px = 0;               // of the matched columns, photo pixels
    std::uint32_t columns = 0;       // photo columns whose skyline matches the terrain's
    std::uint32_t photo_columns = 0; // the photo's width
    std::string message;             // why there is no answer; empty when confident
};

// A candidate view and how well it matches.
struct AlignCandidate {
    ViewParams params;
    // The weighted share of the photo's columns that match, less that of the columns whose
    // skyline lies below the terrain's (sky where the terrain should stand: no cloud or tree
    // explains that).
    double score = 0;
    std::uint32_t matched = 0;  // reduced columns that match
    std::uint32_t close = 0;    // those within a third of the tolerance
    std::uint32_t contrary = 0; // reduced columns with sky where the terrain should stand
    double rms_px = 0;
};

// A terrain skyline ready to be projected into photos: its points' unit vectors (not a number
// where the terrain is unknown), `step` apart in azimuth from `from`, closing on itself when
// `ring`.
struct SkylineUnits {
    double from = 0; // radians
    double step = 0; // radians
    bool ring = false;
    std::vector<Direction> units;
};

// An alignment in progress. The fields are the alignment's own.
struct Alignment {
    PhotoSkyline photo;
    TerrainEye eye;
    AlignGuess guess;
    // The terrain's skyline all round, COARSE_HORIZON_STEP apart from north; computed in slices
    // unless given. Azimuths whose skyline tiles that are not loaded could raise are unknown.
    std::vector<HorizonPoint> horizon;
    std::size_t horizon_from = 0, horizon_count = 0; // the azimuths of `horizon` to compute
    std::size_t horizon_next = 0;                    // computed so far
    // Cells without tiles that could raise the skyline, by the azimuth (an index into
    // `horizon`) whose ray they lie on.
    struct Missing {
        std::size_t azimuth;
        TileCell cell;
    };
    std::vector<Missing> missing;
    struct Sample {
        double x, y, weight; // photo pixels from the centre; the column's confidence
    };
    std::vector<Sample> samples; // the thinned skyline the coarse search votes with
    std::vector<double> scales;  // the coarse search's scales
    std::size_t next_scale = 0;
    std::vector<AlignCandidate> coarse; // the coarse search's best, by heading
    std::vector<AlignCandidate> refined;
    std::vector<HorizonPoint> fine; // the best candidate's view, finer
    std::size_t fine_next = 0;
    HorizonSpan fine_span;
    SkylineUnits coarse_units, fine_units; // `horizon` and `fine` for projecting
    AlignCandidate best;                   // the answer's view as judged
    int stage = 0;
    AlignResult result;
};

// Starts aligning the photo whose skyline is `photo`, seen from `eye`. `horizon`, when not
// empty, is the terrain's skyline from `eye` all round at COARSE_HORIZON_STEP from north (as the
// page keeps it); otherwise the stages compute it.
Alignment start_alignment(PhotoSkyline photo, const TerrainEye& eye, const AlignGuess& guess,
                          std::vector<HorizonPoint> horizon = {});

// Does the alignment's next stage (a few tens of milliseconds in a browser at most) over the
// tiles of `tiles`; true once it has finished.
bool continue_alignment(Alignment& alignment, TileCache& tiles);

// The whole alignment at once.
AlignResult align_view(const PhotoSkyline& photo, TileCache& tiles, const TerrainEye& eye,
                       const AlignGuess& guess);

// From the photo's pixels: its skyline, then the alignment; a photo without a skyline gives
// its reason as the message. `pixels` show the photo_width × photo_height photo, whole or
// reduced.
AlignResult align_photo(const PixelView& pixels, std::uint32_t photo_width,
                        std::uint32_t photo_height, TileCache& tiles, const TerrainEye& eye,
                        const AlignGuess& guess);

// Why the terrain under the viewpoint is unknown ("no terrain tile for the viewpoint
// (N46E007)", "the viewpoint lies in a void of the tile N46E007"), or nothing when it is known.
std::optional<std::string> viewpoint_problem(TileCache& tiles, const TerrainEye& eye);

} // namespace tarnik
