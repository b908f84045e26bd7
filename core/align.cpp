#include "core/align.hpp"

#include "core/numbers.hpp"
#include "core/panorama.hpp"
#include "core/rectilinear.hpp"
#include "core/small_system.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

namespace tarnik {

namespace {

constexpr double DEG = RAD_PER_DEG;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Search ranges around the guess.
constexpr double HEADING_RANGE = 45 * DEG;
constexpr double PITCH_RANGE = 25 * DEG;
constexpr double ROLL_RANGE = 10 * DEG;
constexpr double SCALE_RANGE = 0.25;                       // share of the guessed scale
constexpr double SHORTEST_FOCAL = 15, LONGEST_FOCAL = 300; // millimetres, without a guess
constexpr double SCALE_STEP = 1.12;                        // ratio between the coarse scales

// The coarse search: this many columns vote for pitches, into this many bins of a width
// between these; its candidates lie this far apart in heading, and each scale sends on this
// many. The pitch is nudged this much (radians) to see how a column's elevation follows it.
constexpr std::size_t VOTERS = 96;
constexpr int VOTE_BINS = 24;
constexpr double MIN_VOTE_BIN = 0.15 * DEG, MAX_VOTE_BIN = 0.5 * DEG;
constexpr double CANDIDATE_SEPARATION = 1 * DEG;
constexpr std::size_t PER_SCALE = 8;
constexpr double PITCH_NUDGE = 1e-3;
// Candidates refined on the voters per stage, and the best of them refined on every column.
constexpr std::size_t QUICK_SLICE = 8;
constexpr std::size_t REFINED = 6;

// Terrain skyline azimuths computed per stage.
constexpr std::size_t HORIZON_SLICE = 720;

// Confidence: the share of the photo's columns the best view must match, how much better than
// the best other view it must score, and the least relief its skyline must show (share of the
// photo's height, as the spread about a straight line).
constexpr double MIN_MATCHED = 0.3;
constexpr double CLEARLY_BETTER = 1.25;
constexpr double MIN_RELIEF = 0.004;
// A column with sky where the terrain should stand costs this much of what a match gains, and
// at most this share of the columns may show that.
constexpr double CONTRARY_COST = 1;
constexpr double MAX_CONTRARY = 0.1;
// A true match leaves most matched columns much closer than the tolerance: its rms at most
// this share of the tolerance, and at least this share of them within a third of it.
constexpr double MAX_RMS = 0.3;
constexpr double MIN_CLOSE = 0.8;

enum Stage { HORIZON, MISSING, SAMPLES, COARSE, QUICK, REFINE, FINE_HORIZON, FINAL, DONE };

bool by_score(const AlignCandidate& x, const AlignCandidate& y) {
    return x.score > y.score;
}

double wrap(double azimuth) {
    const double a = std::fmod(azimuth, TWO_PI);
    return a < 0 ? a + TWO_PI : a;
}

std::size_t horizon_size() {
    return std::size_t(std::lround(TWO_PI / COARSE_HORIZON_STEP));
}

// Half the diagonal field of view of a photo at a scale, radians.
double half_diagonal(const PhotoSkyline& photo, double scale) {
    return std::atan(0.5 * std::hypot(photo.photo_width, photo.photo_height) / scale);
}

// The least and the greatest scale searched: ±SCALE_RANGE about the guess, or the focal lengths
// SHORTEST_FOCAL to LONGEST_FOCAL on the photo's width.
std::pair<double, double> scale_range(const Alignment& a) {
    if (a.guess.scale)
        return {*a.guess.scale * (1 - SCALE_RANGE), *a.guess.scale * (1 + SCALE_RANGE)};
    return {scale_from_focal(SHORTEST_FOCAL, a.photo.photo_width),
            scale_from_focal(LONGEST_FOCAL, a.photo.photo_width)};
}

// The scales the coarse search tries, SCALE_STEP apart, smallest first.
std::vector<double> search_scales(const Alignment& a) {
    const auto [low, high] = scale_range(a);
    const int n = std::max(1, int(std::ceil(std::log(high / low) / std::log(SCALE_STEP))));
    std::vector<double> scales;
    for (int i = 0; i <= n; ++i)
        scales.push_back(low * std::pow(high / low, (double(i) + 0.5) / (n + 1)));
    return scales;
}

ViewParams view_of(const AlignGuess& guess, double c_view, double scale, double pitch,
                   double roll) {
    return ViewParams{c_view, scale, pitch, roll, guess.k0, guess.k1, guess.x0};
}

// The photo's skyline thinned to VOTERS columns: the most confident of each stretch.
std::vector<Alignment::Sample> thinned_samples(const PhotoSkyline& photo) {
    std::vector<Alignment::Sample> samples;
    const std::size_t n = photo.columns;
    for (std::size_t k = 0; k < VOTERS; ++k) {
        const std::size_t from = k * n / VOTERS, to = (k + 1) * n / VOTERS;
        std::size_t best = to;
        for (std::size_t c = from; c < to; ++c)
            if (!std::isnan(photo.rows[c]) &&
                (best == to || photo.confidence[c] > photo.confidence[best]))
                best = c;
        if (best < to)
            samples.push_back({photo.column_x(best), photo.column_y(best), photo.confidence[best]});
    }
    return samples;
}

// The largest residual (photo pixels) that counts as a match: three columns' width, at least
// three pixels.
double match_tolerance(const PhotoSkyline& photo) {
    return std::max(3.0, 3 * photo.column_width);
}

// Coarse search at one scale: every roll and pitch window, every heading of the range.
void vote(Alignment& a, double scale) {
    const double step = COARSE_HORIZON_STEP;
    const std::size_t n = a.horizon.size();
    double total = 0;
    for (const auto& sample : a.samples)
        total += sample.weight;
    if (!(total > 0)) return;
    // Bins as wide as a match's tolerance at this scale, within limits: finer bins would need a
    // finer grid of rolls and pitches, coarser ones let a narrow view agree with any terrain.
    const double bin_width =
        std::clamp(match_tolerance(a.photo) / scale, MIN_VOTE_BIN, MAX_VOTE_BIN);
    const double window = VOTE_BINS * bin_width; // the pitches one pass votes for
    const int windows = int(std::ceil(2 * PITCH_RANGE / (0.8 * window)));
    // Headings a tenth of a degree apart or more, coarser for wide views, finer than the bins.
    const double half_width = std::atan(0.5 * a.photo.photo_width / scale);
    const int heading_stride =
        std::clamp(int(std::lround(std::min(half_width / 25, bin_width) / step)), 1, 10);
    // Rolls close enough that the photo's edges move at most 1.5° between them.
    const double edge = 0.5 * a.photo.photo_width / scale;
    const int rolls =
        std::max(3, int(std::ceil(2 * ROLL_RANGE / std::min(5 * DEG, 1.5 * DEG / edge))) + 1);
    const bool all_round = !a.guess.c_view;
    const double first = all_round ? 0 : *a.guess.c_view - HEADING_RANGE;
    const std::size_t headings = all_round
                                     ? n / std::size_t(heading_stride)
                                     : std::size_t(2 * HEADING_RANGE / (heading_stride * step)) + 1;
    // The skyline's elevations, the first repeated at the end.
    std::vector<float> skyline(n + 1);
    for (std::size_t j = 0; j <= n; ++j)
        skyline[j] = static_cast<float>(a.horizon[j % n].elev);
    const double first_index = wrap(first) / step;
    std::vector<double> scores(headings), pitches(headings);
    std::vector<float> bins(headings * (VOTE_BINS + 2));
    // This scale's best per stretch of headings.
    std::vector<AlignCandidate> slots(std::size_t(std::lround(TWO_PI / CANDIDATE_SEPARATION * 2)));
    for (int r = 0; r < rolls; ++r) {
        const double roll = a.guess.c_roll - ROLL_RANGE + 2 * ROLL_RANGE * r / (rolls - 1);
        for (int w = 0; w < windows; ++w) {
            const double pitch_centre =
                a.guess.c_pitch - PITCH_RANGE + 2 * PITCH_RANGE * (w + 0.5) / windows;
            const RectilinearCamera camera(view_of(a.guess, 0, scale, pitch_centre, roll));
            const RectilinearCamera tilted(
                view_of(a.guess, 0, scale, pitch_centre + PITCH_NUDGE, roll));
            std::fill(bins.begin(), bins.end(), 0.0f);
            for (const Alignment::Sample& sample : a.samples) {
                const auto [azimuth, elevation] = camera.direction_at(sample.x, sample.y);
                // Off the optical axis a column's elevation follows the pitch less than fully.
                const double gain =
                    (tilted.direction_at(sample.x, sample.y).second - elevation) / PITCH_NUDGE;
                const float per_bin = float(1 / (gain * bin_width));
                // The sample's azimuth at the first heading; the headings move it by whole steps.
                double t = first_index + azimuth / step;
                t -= std::floor(t / double(n)) * double(n);
                std::size_t j = std::size_t(t) % n;
                const float share = float(t - std::floor(t));
                const float weight = float(sample.weight);
                const float lowest = float(elevation) * per_bin - float(VOTE_BINS / 2.0);
                float* votes = bins.data();
                for (std::size_t h = 0; h < headings; ++h, votes += VOTE_BINS + 2) {
                    const float terrain = skyline[j] + (skyline[j + 1] - skyline[j]) * share;
                    // The pitch that puts this column on the terrain's skyline, as a bin.
                    const float bin = terrain * per_bin - lowest;
                    j += std::size_t(heading_stride);
                    if (j >= n) j -= n;
                    if (!(bin >= 0 && bin < VOTE_BINS)) continue;
                    const auto b = std::size_t(bin);
                    const float part = bin - float(b);
                    votes[b] += weight * (1 - part);
                    votes[b + 1] += weight * part;
                }
            }
            for (std::size_t h = 0; h < headings; ++h) {
                const float* votes = bins.data() + h * (VOTE_BINS + 2);
                std::size_t best = 0;
                for (std::size_t b = 1; b <= VOTE_BINS; ++b)
                    if (votes[b] + votes[b - 1] > votes[best] + votes[best + 1]) best = b;
                const double pair = double(votes[best]) + votes[best + 1];
                scores[h] = pair / total;
                const double centre =
                    (votes[best] * double(best) + votes[best + 1] * double(best + 1)) /
                    std::max(pair, 1e-12);
                pitches[h] = pitch_centre + (centre - VOTE_BINS / 2.0) * bin_width;
            }
            // Each heading's best becomes a candidate of its stretch of headings.
            for (std::size_t h = 0; h < headings; ++h) {
                const double score = scores[h];
                const double left = scores[h > 0 ? h - 1 : (all_round ? headings - 1 : h)];
                const double right = scores[h + 1 < headings ? h + 1 : (all_round ? 0 : h)];
                if (score < left || score < right || score <= 0) continue;
                const double heading = wrap(first + double(h * heading_stride) * step);
                AlignCandidate& kept =
                    slots[std::size_t(heading / CANDIDATE_SEPARATION * 2) % slots.size()];
                if (score > kept.score)
                    kept =
                        AlignCandidate{view_of(a.guess, heading, scale, pitches[h], roll), score};
            }
        }
    }
    // Every scale sends its best few, so that narrow views, whose few degrees of terrain agree
    // with many skylines, cannot crowd out the others.
    std::sort(slots.begin(), slots.end(), by_score);
    std::size_t sent = 0;
    for (const AlignCandidate& c : slots) {
        if (sent == PER_SCALE || !(c.score > 0)) break;
        bool apart = true;
        for (std::size_t k = a.coarse.size() - sent; k < a.coarse.size(); ++k)
            apart =
                apart && std::abs(normalise_angle(c.params.c_view - a.coarse[k].params.c_view)) >=
                             CANDIDATE_SEPARATION;
        if (!apart) continue;
        a.coarse.push_back(c);
        ++sent;
    }
}

// The units of a skyline.
SkylineUnits units_of(const std::vector<HorizonPoint>& points, double from, double step,
                      bool ring) {
    SkylineUnits sky{from, step, ring, {}};
    sky.units.reserve(points.size());
    for (const HorizonPoint& point : points)
        sky.units.push_back(std::isnan(point.elev) ? Direction{NaN, NaN, NaN}
                                                   : unit_direction(point.alph, point.elev));
    return sky;
}

// The terrain's skyline projected into the photo with `view`: per column of the photo's
// skyline, the topmost terrain row (photo pixels from the centre); not a number where none.
void project_skyline(const SkylineUnits& sky, const Alignment& a, const ViewParams& view,
                     std::vector<double>& rows) {
    const PhotoSkyline& photo = a.photo;
    rows.assign(photo.columns, NaN);
    const RectilinearCamera camera(view);
    const double reach = std::min(80 * DEG, half_diagonal(photo, view.scale) + 2 * DEG);
    const std::size_t n = sky.units.size();
    double first = normalise_angle(view.c_view - reach - sky.from) / sky.step;
    if (sky.ring && first < 0) first += double(n);
    const auto start = std::size_t(std::clamp(std::floor(first), 0.0, double(n)));
    const std::size_t count = std::min(n, std::size_t(2 * reach / sky.step) + 2);
    const double column_width = photo.column_width, half = 0.5 * photo.photo_width;
    bool have_last = false;
    double last_u = 0, last_y = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t i = sky.ring ? (start + k) % n : start + k;
        if (i >= n) break;
        const Direction& d = sky.units[i];
        const auto [x, y] = camera.image_of(d.east, d.north, d.up);
        const double u = (x + half) / column_width - 0.5;
        if (!std::isfinite(u) || !std::isfinite(y)) {
            have_last = false;
            continue;
        }
        if (have_last) {
            const double lo = std::max(0.0, std::ceil(std::min(u, last_u)));
            const double hi = std::min(double(photo.columns) - 1, std::floor(std::max(u, last_u)));
            for (double c = lo; c <= hi; ++c) {
                const double t = (c - last_u) / (u - last_u);
                double& row = rows[std::size_t(c)];
                const double between = last_y + (y - last_y) * t;
                if (!(row <= between)) row = between;
            }
        }
        have_last = true;
        last_u = u;
        last_y = y;
    }
}

double tukey(double u) {
    return std::abs(u) < 1 ? (1 - u * u) * (1 - u * u) : 0;
}

// What one column's residual (photo row minus terrain row) is worth: 1 on the terrain's skyline,
// falling to 0 at the tolerance; below the terrain's skyline beyond it, where the photo shows
// sky that the terrain should hide, it counts against.
double match_value(double residual, double tolerance) {
    return residual > tolerance ? -CONTRARY_COST : tukey(residual / tolerance);
}

// The columns' residuals (photo row minus terrain row, photo pixels) for `view`.
void residuals(const SkylineUnits& sky, const Alignment& a, const ViewParams& view,
               std::vector<double>& out, std::vector<double>& terrain) {
    project_skyline(sky, a, view, terrain);
    out.resize(a.photo.columns);
    for (std::size_t c = 0; c < a.photo.columns; ++c)
        out[c] = std::isnan(a.photo.rows[c]) ? NaN : a.photo.column_y(c) - terrain[c];
}

// How well `view` matches: weighted share of the columns within the tolerance, the number
// matched and their rms.
AlignCandidate judge(const SkylineUnits& sky, const Alignment& a, const ViewParams& view) {
    std::vector<double> r, terrain;
    residuals(sky, a, view, r, terrain);
    const double tolerance = match_tolerance(a.photo);
    AlignCandidate out{view, 0, 0, 0, 0, 0};
    double squares = 0;
    for (std::size_t c = 0; c < r.size(); ++c) {
        if (std::isnan(r[c])) continue;
        out.score += a.photo.confidence[c] * match_value(r[c], tolerance);
        if (std::abs(r[c]) <= tolerance) {
            ++out.matched;
            out.close += std::abs(r[c]) <= tolerance / 3;
            squares += r[c] * r[c];
        }
        out.contrary += r[c] > tolerance;
    }
    out.score /= std::max<std::size_t>(a.photo.columns, 1);
    out.rms_px = out.matched ? std::sqrt(squares / out.matched) : NaN;
    return out;
}

// The parameters the refinement moves: heading, pitch, roll (radians) and the scale's logarithm.
using Params4 = std::array<double, 4>;

Params4 to_params(const ViewParams& v) {
    return {v.c_view, v.c_pitch, v.c_roll, std::log(v.scale)};
}

ViewParams from_params(const AlignGuess& guess, const Params4& p) {
    return view_of(guess, p[0], std::exp(p[3]), p[1], p[2]);
}

// Robust least squares over heading, pitch, roll and scale: a few Gauss-Newton steps at each of
// a shrinking tolerance, each item weighted by `weights` and by how close it comes (Tukey's
// weight), so that items that do not match let go. `residuals(view, out)` writes one residual per
// item in photo pixels (not a number where there is none).
template <class Residuals>
ViewParams robust_fit(const AlignGuess& guess, ViewParams view, const std::vector<double>& weights,
                      Residuals residuals, double tolerance,
                      std::initializer_list<double> reaches) {
    Params4 p = to_params(view);
    const double step = 1e-5;
    std::vector<double> r;
    std::array<std::vector<double>, 4> shifted;
    for (double reach : reaches) {
        const double t = tolerance * reach;
        for (int iteration = 0; iteration < 6; ++iteration) {
            residuals(from_params(guess, p), r);
            for (int k = 0; k < 4; ++k) {
                Params4 q = p;
                q[k] += step;
                residuals(from_params(guess, q), shifted[k]);
            }
            std::array<std::array<double, 4>, 4> normal{};
            Params4 gradient{};
            double total = 0;
            for (std::size_t c = 0; c < r.size(); ++c) {
                const double w = std::isnan(r[c]) ? 0 : weights[c] * tukey(r[c] / t);
                if (w <= 0) continue;
                std::array<double, 4> j;
                bool usable = true;
                for (int k = 0; k < 4; ++k) {
                    j[k] = (shifted[k][c] - r[c]) / step;
                    usable = usable && std::isfinite(j[k]);
                }
                if (!usable) continue;
                for (int k = 0; k < 4; ++k) {
                    for (int l = 0; l < 4; ++l)
                        normal[k][l] += w * j[k] * j[l];
                    gradient[k] -= w * j[k] * r[c];
                }
                total += w;
            }
            if (total < 4) return from_params(guess, p);
            for (int k = 0; k < 4; ++k)
                normal[k][k] *= 1 + 1e-6;
            Params4 delta = gradient;
            if (!solve_small_system(normal, delta, 1e-300)) return from_params(guess, p);
            // No step wider than four degrees, nor a scale change of more than a fifth.
            const double largest = std::max({std::abs(delta[0]), std::abs(delta[1]),
                                             std::abs(delta[2]), std::abs(delta[3]) / 3});
            const double cut = largest > 0.07 ? 0.07 / largest : 1;
            for (int k = 0; k < 4; ++k)
                p[k] += delta[k] * cut;
            if (largest * cut < 1e-7) break;
        }
    }
    return from_params(guess, p);
}

// The refinement on every column of the photo's skyline against the terrain's skyline projected
// into the photo. A loose first pass can be drawn away from a good start by a skyline that does
// not match nearby (a bank of cloud just above a ridge): when the start matches better than
// where that fit ends, the start or a tight fit from it is kept instead.
ViewParams refine(const SkylineUnits& sky, const Alignment& a, ViewParams view) {
    const std::vector<double> weights(a.photo.confidence.begin(), a.photo.confidence.end());
    std::vector<double> terrain;
    auto fit = [&](std::initializer_list<double> reaches) {
        return robust_fit(
            a.guess, view, weights,
            [&](const ViewParams& v, std::vector<double>& out) {
                residuals(sky, a, v, out, terrain);
            },
            match_tolerance(a.photo), reaches);
    };
    const AlignCandidate loose = judge(sky, a, fit({8.0, 2.0, 1.0}));
    const AlignCandidate start = judge(sky, a, view);
    if (!(start.score > loose.score)) return loose.params;
    const AlignCandidate tight = judge(sky, a, fit({2.0, 1.0}));
    return tight.score > start.score ? tight.params : start.params;
}

// The terrain's elevation angle at `azimuth` on the coarse skyline, linear between its samples.
double coarse_skyline(const Alignment& a, double azimuth) {
    const std::size_t n = a.horizon.size();
    const double t = wrap(azimuth) / COARSE_HORIZON_STEP;
    const std::size_t i = std::size_t(t) % n;
    return a.horizon[i].elev +
           (a.horizon[(i + 1) % n].elev - a.horizon[i].elev) * (t - std::floor(t));
}

// The voters' residuals: how far above each the terrain's skyline is, in pixels at the view's
// scale.
void sample_residuals(const Alignment& a, const ViewParams& view, std::vector<double>& out) {
    out.resize(a.samples.size());
    const RectilinearCamera camera(view);
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        const auto [azimuth, elevation] = camera.direction_at(a.samples[i].x, a.samples[i].y);
        out[i] = (coarse_skyline(a, azimuth) - elevation) * view.scale;
    }
}

// How well the voters match `view`: the weighted share of them on the terrain's skyline.
AlignCandidate quick_judge(const Alignment& a, const ViewParams& view,
                           const std::vector<double>& weights) {
    const double tolerance = match_tolerance(a.photo);
    std::vector<double> r;
    sample_residuals(a, view, r);
    AlignCandidate out{view, 0, 0, 0, 0, 0};
    double total = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        total += weights[i];
        if (!std::isnan(r[i])) out.score += weights[i] * match_value(r[i], tolerance);
    }
    out.score /= std::max(total, 1e-12);
    return out;
}

// A coarse candidate refined on the voters alone, and how well they then match: as the
// refinement on every column, the best of a loose fit, a tight fit and the candidate as it came.
AlignCandidate quick_refine(const Alignment& a, const AlignCandidate& start) {
    std::vector<double> weights;
    for (const auto& sample : a.samples)
        weights.push_back(sample.weight);
    auto fit = [&](std::initializer_list<double> reaches) {
        return robust_fit(
            a.guess, start.params, weights,
            [&](const ViewParams& v, std::vector<double>& out) { sample_residuals(a, v, out); },
            match_tolerance(a.photo), reaches);
    };
    AlignCandidate best = quick_judge(a, fit({32.0, 8.0, 2.0, 1.0}), weights);
    for (const ViewParams& other : {fit({2.0, 1.0}), start.params}) {
        AlignCandidate c = quick_judge(a, other, weights);
        if (c.score > best.score) best = c;
    }
    return best;
}

// Within the search ranges, or a little beyond them, where a refinement may end up.
bool within_ranges(const Alignment& a, const ViewParams& v) {
    const auto [lowest, highest] = scale_range(a);
    const double slack = 1 * DEG;
    return std::abs(v.c_pitch - a.guess.c_pitch) <= PITCH_RANGE + slack &&
           std::abs(v.c_roll - a.guess.c_roll) <= ROLL_RANGE + slack && v.scale >= lowest / 1.02 &&
           v.scale <= highest * 1.02 &&
           (!a.guess.c_view ||
            std::abs(normalise_angle(v.c_view - *a.guess.c_view)) <= HEADING_RANGE + slack);
}

bool distinct(const ViewParams& x, const ViewParams& y) {
    return std::abs(normalise_angle(x.c_view - y.c_view)) > 1 * DEG ||
           std::abs(x.c_pitch - y.c_pitch) > 0.5 * DEG || std::abs(x.c_roll - y.c_roll) > 1 * DEG ||
           std::abs(std::log(x.scale / y.scale)) > 0.05;
}

// Degrees with one decimal in [0, 360).
std::string heading_text(double radians) {
    double d = std::fmod(radians / DEG, 360.0);
    if (d < 0) d += 360;
    std::string text = fixed(d, 1);
    return (text == "360.0" ? "0.0" : text) + "°";
}

std::string cell_list(std::vector<TileCell> cells) {
    std::sort(cells.begin(), cells.end(), [](TileCell x, TileCell y) {
        return std::tie(x.lat, x.lon) < std::tie(y.lat, y.lon);
    });
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    std::string text;
    for (const TileCell& cell : cells)
        text += (text.empty() ? "" : ", ") + tile_cell_name(cell);
    return text;
}

// The point `distance` metres from the eye along `azimuth`, on the mean sphere: degrees.
std::pair<double, double> ray_point_degrees(const TerrainEye& eye, double azimuth,
                                            double distance) {
    const double c = distance / MEAN_EARTH_RADIUS;
    const double lat = std::asin(std::sin(eye.lat) * std::cos(c) +
                                 std::cos(eye.lat) * std::sin(c) * std::cos(azimuth));
    const double lon = eye.lon + std::atan2(std::sin(azimuth) * std::sin(c) * std::cos(eye.lat),
                                            std::cos(c) - std::sin(eye.lat) * std::sin(lat));
    return {lat / DEG, lon / DEG};
}

TileCell cell_of(double lat_deg, double lon_deg) {
    const double lon = std::remainder(lon_deg, 360.0);
    return TileCell{int(std::floor(lat_deg)), std::min(179, int(std::floor(lon)))};
}

// Cells without a tile that terrain as high as the highest loaded could make part of the
// skyline: along each half degree of the computed azimuths, such cells are noted and the
// skyline there becomes unknown (it could be higher than computed).
void find_missing(Alignment& a, TileCache& tiles) {
    double highest = -std::numeric_limits<double>::infinity();
    for (const TileCache::Entry& entry : tiles.entries)
        if (entry.tile)
            for (std::int16_t h : entry.tile->block_max)
                highest = std::max(highest, double(h));
    if (!std::isfinite(highest)) return;
    const std::size_t n = a.horizon.size(), stride = 10;
    std::vector<std::size_t> unknown;
    for (std::size_t k = 0; k < a.horizon_count; k += stride) {
        const std::size_t j = (a.horizon_from + k) % n;
        const double azimuth = double(j) * COARSE_HORIZON_STEP;
        double skyline = a.horizon[j].elev;
        for (std::size_t m = 1; m < stride; ++m)
            skyline = std::min(skyline, a.horizon[(j + m) % n].elev);
        TileCell last{1000, 1000};
        bool known = true;
        for (double d = 100; d <= HorizonSpan{}.max_distance; d += std::max(200.0, d / 20)) {
            const auto [lat, lon] = ray_point_degrees(a.eye, azimuth, d);
            const TileCell cell = cell_of(lat, lon);
            if (!(cell == last)) {
                last = cell;
                known = cell.lat >= -90 && cell.lat < 90 && cached_tile(tiles, cell) != nullptr;
            }
            if (known) continue;
            const double angle =
                elevation_angle(a.eye.lat, a.eye.height, lat * DEG, highest, d / MEAN_EARTH_RADIUS);
            if (!(angle <= skyline)) {
                if (a.missing.empty() || !(a.missing.back().cell == cell) ||
                    a.missing.back().azimuth != j)
                    a.missing.push_back({j, cell});
                unknown.push_back(j);
            }
        }
    }
    for (std::size_t j : unknown)
        for (std::size_t m = 0; m < stride; ++m)
            a.horizon[(j + m) % n].elev = NaN;
}

// The cells noted missing on the azimuths `view` shows.
std::vector<TileCell> missing_in_view(const Alignment& a, const ViewParams& view) {
    std::vector<TileCell> cells;
    const double reach = std::atan(0.5 * a.photo.photo_width / view.scale) + 0.5 * DEG;
    for (const Alignment::Missing& m : a.missing)
        if (std::abs(normalise_angle(double(m.azimuth) * COARSE_HORIZON_STEP - view.c_view)) <=
            reach)
            cells.push_back(m.cell);
    return cells;
}

// The spread of the terrain's skyline rows about their straight line, photo pixels.
double relief(const SkylineUnits& sky, const Alignment& a, const ViewParams& view) {
    std::vector<double> rows;
    project_skyline(sky, a, view, rows);
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t c = 0; c < rows.size(); ++c) {
        if (std::isnan(rows[c])) continue;
        const double x = double(c);
        n += 1;
        sx += x;
        sy += rows[c];
        sxx += x * x;
        sxy += x * rows[c];
    }
    if (n < 3) return 0;
    const double slope = (n * sxy - sx * sy) / std::max(n * sxx - sx * sx, 1e-12);
    const double intercept = (sy - slope * sx) / n;
    double squares = 0;
    for (std::size_t c = 0; c < rows.size(); ++c)
        if (!std::isnan(rows[c])) {
            const double d = rows[c] - (intercept + slope * double(c));
            squares += d * d;
        }
    return std::sqrt(squares / n);
}

void finish(Alignment& a, std::string message) {
    a.result.confident = message.empty();
    a.result.message = std::move(message);
    a.stage = DONE;
}

void start_search(Alignment& a) {
    a.samples = thinned_samples(a.photo);
    if (a.samples.size() < VOTERS / 4)
        return finish(a, "the skyline was found in too little of the photo");
    a.scales = search_scales(a);
    a.coarse.clear();
    a.stage = COARSE;
}

// After refining on the voters: the best that differ, for refining on every column.
std::vector<AlignCandidate> quick_best(std::vector<AlignCandidate> quick) {
    std::sort(quick.begin(), quick.end(), by_score);
    std::vector<AlignCandidate> chosen;
    for (const AlignCandidate& c : quick) {
        if (chosen.size() == REFINED || !(c.score > 0)) break;
        bool apart = true;
        for (const AlignCandidate& kept : chosen)
            apart = apart && distinct(c.params, kept.params);
        if (apart) chosen.push_back(c);
    }
    return chosen;
}

void start_fine_horizon(Alignment& a) {
    const ViewParams& best = a.refined.front().params;
    const double step = std::clamp(1.5 / best.scale, 0.005 * DEG, COARSE_HORIZON_STEP);
    const double reach = std::atan(0.5 * a.photo.photo_width / best.scale) + 1 * DEG;
    a.fine_span.from = wrap(best.c_view - reach);
    a.fine_span.to = wrap(best.c_view + reach);
    a.fine_span.step = step;
    a.fine.clear();
    a.fine_next = 0;
    a.stage = FINE_HORIZON;
}

void verdict(Alignment& a) {
    a.fine_units = units_of(a.fine, a.fine_span.from, a.fine_span.step, false);
    const ViewParams view = refine(a.fine_units, a, a.refined.front().params);
    const AlignCandidate best =
        within_ranges(a, view) ? judge(a.fine_units, a, view) : a.refined.front();
    a.result.params = best.params;
    a.best = best;
    a.result.rms_px = best.rms_px;
    a.result.photo_columns = a.photo.photo_width;
    a.result.columns = std::uint32_t(
        std::min<double>(std::round(best.matched * a.photo.column_width), a.photo.photo_width));

    if (std::vector<TileCell> cells = missing_in_view(a, best.params); !cells.empty())
        return finish(a, "terrain tiles are missing for part of the view: " + cell_list(cells));
    if (relief(a.fine_units, a, best.params) < MIN_RELIEF * a.photo.photo_height)
        return finish(a,
                      "the terrain's skyline is flat in this view: there is nothing to align to");
    if (best.matched < MIN_MATCHED * a.photo.columns)
        return finish(a, "the skyline matches the terrain in too little of the photo (" +
                             std::to_string(a.result.columns) + " of " +
                             std::to_string(a.photo.photo_width) + " columns)");
    if (best.rms_px > MAX_RMS * match_tolerance(a.photo) || best.close < MIN_CLOSE * best.matched)
        return finish(a, "the skyline matches the terrain only loosely (rms " +
                             fixed(best.rms_px, 1) + " px)");
    if (best.contrary > MAX_CONTRARY * double(a.photo.found()))
        return finish(a, "the photo shows sky where the terrain should stand in " +
                             std::to_string(best.contrary) + " of " +
                             std::to_string(a.photo.found()) + " skyline columns");
    // The runner-up, judged as the best is, against the same coarse skyline.
    const double score = judge(a.coarse_units, a, best.params).score;
    const AlignCandidate* runner_up = nullptr;
    for (const AlignCandidate& other : a.refined)
        if (distinct(other.params, best.params) && (!runner_up || other.score > runner_up->score))
            runner_up = &other;
    if (runner_up && !(score >= CLEARLY_BETTER * runner_up->score))
        return finish(a, "the best view (heading " + heading_text(best.params.c_view) +
                             ") is not clearly better than another (heading " +
                             heading_text(runner_up->params.c_view) + ")");
    finish(a, {});
}

} // namespace

std::optional<std::string> viewpoint_problem(TileCache& tiles, const TerrainEye& eye) {
    const TileCell cell = cell_of(eye.lat / DEG, eye.lon / DEG);
    if (!std::isfinite(eye.lat) || !std::isfinite(eye.lon) || !cached_tile(tiles, cell))
        return "no terrain tile for the viewpoint (" + tile_cell_name(cell) + ")";
    if (std::isnan(eye.ground))
        return "the viewpoint lies in a void of the tile " + tile_cell_name(cell);
    return std::nullopt;
}

Alignment start_alignment(PhotoSkyline photo, const TerrainEye& eye, const AlignGuess& guess,
                          std::vector<HorizonPoint> horizon) {
    Alignment a;
    a.photo = std::move(photo);
    a.eye = eye;
    a.guess = guess;
    a.result.params = view_of(guess, guess.c_view.value_or(0), guess.scale.value_or(1000),
                              guess.c_pitch, guess.c_roll);
    a.result.photo_columns = a.photo.photo_width;
    const std::size_t n = horizon_size();
    if (guess.c_view) {
        const double reach = HEADING_RANGE + half_diagonal(a.photo, scale_range(a).first) + 1 * DEG;
        a.horizon_from =
            std::size_t(std::floor(wrap(*guess.c_view - reach) / COARSE_HORIZON_STEP)) % n;
        a.horizon_count = std::min(n, std::size_t(std::ceil(2 * reach / COARSE_HORIZON_STEP)) + 2);
    } else {
        a.horizon_from = 0;
        a.horizon_count = n;
    }
    if (horizon.size() == n) {
        a.horizon = std::move(horizon);
        a.horizon_next = a.horizon_count;
    } else {
        a.horizon.assign(n, HorizonPoint{0, NaN, NaN, NaN});
        for (std::size_t j = 0; j < n; ++j)
            a.horizon[j].alph = double(j) * COARSE_HORIZON_STEP;
    }
    return a;
}

bool continue_alignment(Alignment& a, TileCache& tiles) {
    switch (a.stage) {
    case HORIZON: {
        if (a.horizon_next == 0) {
            if (auto problem = viewpoint_problem(tiles, a.eye)) {
                finish(a, *problem);
                break;
            }
        }
        const std::size_t n = a.horizon.size();
        const std::size_t count = std::min(HORIZON_SLICE, a.horizon_count - a.horizon_next);
        if (count > 0) {
            HorizonSpan span;
            span.from = double((a.horizon_from + a.horizon_next) % n) * COARSE_HORIZON_STEP;
            span.to = span.from + (double(count) - 0.5) * COARSE_HORIZON_STEP;
            std::vector<HorizonPoint> points = compute_horizon(tiles, a.eye, span);
            for (std::size_t k = 0; k < points.size() && k < count; ++k) {
                HorizonPoint& slot = a.horizon[(a.horizon_from + a.horizon_next + k) % n];
                const double alph = slot.alph;
                slot = points[k];
                slot.alph = alph;
            }
            a.horizon_next += count;
        }
        if (a.horizon_next >= a.horizon_count) a.stage = MISSING;
        break;
    }
    case MISSING:
        if (auto problem = viewpoint_problem(tiles, a.eye)) {
            finish(a, *problem);
            break;
        }
        find_missing(a, tiles);
        a.coarse_units = units_of(a.horizon, 0, COARSE_HORIZON_STEP, true);
        a.stage = SAMPLES;
        break;
    case SAMPLES:
        start_search(a);
        break;
    case COARSE:
        if (a.next_scale < a.scales.size()) vote(a, a.scales[a.next_scale++]);
        if (a.next_scale >= a.scales.size()) {
            a.refined.clear();
            a.stage = QUICK;
        }
        break;
    case QUICK:
        // A few candidates per stage.
        for (std::size_t k = 0; k < QUICK_SLICE && a.refined.size() < a.coarse.size(); ++k) {
            AlignCandidate c = quick_refine(a, a.coarse[a.refined.size()]);
            if (!within_ranges(a, c.params)) c.score = 0;
            a.refined.push_back(c);
        }
        if (a.refined.size() == a.coarse.size()) {
            a.coarse = quick_best(std::move(a.refined));
            a.refined.clear();
            if (a.coarse.empty()) {
                finish(a, "the skyline matches the terrain nowhere in the search range");
                break;
            }
            a.stage = REFINE;
        }
        break;
    case REFINE: {
        const AlignCandidate& start = a.coarse[a.refined.size()];
        AlignCandidate refined = judge(a.coarse_units, a, refine(a.coarse_units, a, start.params));
        if (!within_ranges(a, refined.params)) refined.score = 0;
        a.refined.push_back(refined);
        if (a.refined.size() == a.coarse.size()) {
            std::stable_sort(
                a.refined.begin(), a.refined.end(),
                [](const AlignCandidate& x, const AlignCandidate& y) { return x.score > y.score; });
            if (!(a.refined.front().score > 0)) {
                finish(a, "the skyline matches the terrain nowhere in the search range");
                break;
            }
            start_fine_horizon(a);
        }
        break;
    }
    case FINE_HORIZON: {
        HorizonSpan span = a.fine_span;
        double width = wrap(span.to - span.from);
        const std::size_t total = std::size_t(std::ceil(width / span.step));
        const std::size_t count = std::min(HORIZON_SLICE, total - a.fine_next);
        span.from = wrap(a.fine_span.from + double(a.fine_next) * span.step);
        span.to = span.from + (double(count) - 0.5) * span.step;
        for (HorizonPoint& point : compute_horizon(tiles, a.eye, span))
            a.fine.push_back(point);
        a.fine_next += count;
        if (a.fine_next >= total) a.stage = FINAL;
        break;
    }
    case FINAL:
        verdict(a);
        break;
    default:
        break;
    }
    return a.stage == DONE;
}

AlignResult align_view(const PhotoSkyline& photo, TileCache& tiles, const TerrainEye& eye,
                       const AlignGuess& guess) {
    Alignment alignment = start_alignment(photo, eye, guess);
    while (!continue_alignment(alignment, tiles)) {
    }
    return alignment.result;
}

AlignResult align_photo(const PixelView& pixels, std::uint32_t photo_width,
                        std::uint32_t photo_height, TileCache& tiles, const TerrainEye& eye,
                        const AlignGuess& guess) {
    Result<PhotoSkyline> skyline = find_skyline(pixels, photo_width, photo_height);
    if (!skyline) {
        AlignResult result;
        result.params = view_of(guess, guess.c_view.value_or(0), guess.scale.value_or(1000),
                                guess.c_pitch, guess.c_roll);
        result.photo_columns = photo_width;
        result.message = skyline.error();
        return result;
    }
    return align_view(skyline.value(), tiles, eye, guess);
}

} // namespace tarnik
