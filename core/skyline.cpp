#include "core/skyline.hpp"

#include "core/small_system.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace tarnik {

namespace {

// The sky is first looked for in the smooth pixels at the top of each column: local contrast
// (0 … 255 per channel, across two pixels both ways) and edges at most this, in at least this
// share of the columns, at least this share of the height deep.
constexpr float SEED_TEXTURE = 6;
constexpr float SEED_EDGE = 5;
constexpr double SEED_COLUMNS = 0.2;
constexpr double SEED_DEPTH = 0.05;
// The brightest tenth of a photo darker than this shows no skyline worth trusting.
constexpr float DARK = 40;
// A pixel below the skyline that looks like sky costs this much of what a pixel above it that
// does not look like sky costs: shaded snow, lakes and haze look like sky too.
constexpr float BELOW_WEIGHT = 0.4f;
constexpr float EDGE_WEIGHT = 2.0f;
// Smoothness of the path: cost per row between neighbouring columns, and the most a step costs
// (a cliff, a mast).
constexpr float STEP_COST = 0.25f;
constexpr float JUMP_COST = 8.0f;
// Grey cloud: smooth (local contrast, averaged over the pixel and its neighbours, at most twice
// the sky's own and at most CLOUD_TEXTURE), pale (colour spread at most this share of the
// brightest channel) and a little darker than the sky there; rock is grainier, and snow in sun
// is brighter than a pale sky. The terrain has no clouds, so they count as sky, at this cost.
constexpr float CLOUD_TEXTURE = 4;
constexpr float CLOUD_SATURATION = 0.2f;
constexpr float CLOUD_BRIGHTNESS = 0.85f;
constexpr float CLOUD_COST = 0.15f;
enum Cloud : std::uint8_t { GREY_CLOUD = 1, WHITE_CLOUD = 2 };
// Thin cloud over a coloured sky: the sky's colour mixed with white (from this share of white
// on, at most this far off the mix, relative to the way to white), with more grain than a thick
// cloud but less than rock (local contrast at most this).
constexpr double MIX_FROM = 0.15;
constexpr double MIX_OFF = 0.08;
constexpr double MIX_SKY =
    120; // the least distance from the sky's colour to white: a deep blue sky
constexpr float MIX_TEXTURE = 30;
// Such a mix counts as cloud only at least this far off the sky model: a sky that brightens
// towards the horizon beyond what the model follows is no cloud.
constexpr float MIX_FIT = 0.6f;
// A boundary with this share of the height below it holding cloud may be the top of a cloud that
// hides the land: no row.
constexpr double CLOUD_BELOW_DEPTH = 0.05;
// The most a row at the end of a stretch steps from its neighbour, as a share of the height.
constexpr double STRETCH_END_STEP = 0.01;
// Columns with a confidence below this have no row.
constexpr float MIN_CONFIDENCE = 0.2f;
// Found in fewer columns than this share, a skyline is looked for upside down as well.
constexpr double FEW_COLUMNS = 0.3;
// Found in fewer columns than this share, there is no skyline.
constexpr double NO_SKYLINE = 0.05;

enum Stage { MAPS, SEED, SCORES, FIRST_PATH, REFIT, SECOND_PATH, ROWS, UPSIDE_DOWN, DONE };

// The terms' order; those of v alone are the sky's change down the photo.
constexpr int V_TERM = 2, VV_TERM = 5;
std::array<double, 6> terms(double u, double v) {
    return {1, u, v, u * u, u * v, v * v};
}

double model_at(const SkyModel& model, int channel, const std::array<double, 6>& t) {
    const double* k = model.coefficients[channel];
    return t[0] * k[0] + t[1] * k[1] + t[2] * k[2] + t[3] * k[3] + t[4] * k[4] + t[5] * k[5];
}

float luminance(const float* p) {
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

struct Copy {
    const SkylineSearch& s;
    double u(std::size_t x) const { return 2.0 * (double(x) + 0.5) / s.width - 1; }
    double v(std::size_t y) const { return 2.0 * (double(y) + 0.5) / s.height - 1; }
    const float* at(std::size_t x, std::size_t y) const {
        return s.rgb.data() + (y * s.width + x) * 3;
    }
};

// Fits the sky model to the pixels `is_sky` picks (every second pixel both ways), twice: the
// second time without those more than three spreads off the first fit (clouds, birds).
template <class IsSky> bool fit_sky(const SkylineSearch& s, IsSky is_sky, SkyModel& model) {
    const Copy copy{s};
    bool fitted = false;
    for (int round = 0; round < 2; ++round) {
        std::array<std::array<double, 6>, 6> normal{};
        std::array<std::array<double, 6>, 3> rhs{};
        std::array<double, 3> spread{};
        std::vector<float> textures;
        std::size_t count = 0;
        for (std::size_t y = 0; y < s.height; y += 2) {
            for (std::size_t x = 0; x < s.width; x += 2) {
                if (!is_sky(x, y)) continue;
                const auto t = terms(copy.u(x), copy.v(y));
                const float* p = copy.at(x, y);
                if (fitted) {
                    bool far = false;
                    for (int c = 0; c < 3; ++c)
                        far = far || std::abs(p[c] - model_at(model, c, t)) > 3 * model.sigma[c];
                    if (far) continue;
                }
                for (int i = 0; i < 6; ++i) {
                    for (int j = 0; j < 6; ++j)
                        normal[i][j] += t[i] * t[j];
                    for (int c = 0; c < 3; ++c)
                        rhs[c][i] += t[i] * p[c];
                }
                textures.push_back(s.texture[y * s.width + x]);
                ++count;
            }
        }
        if (count < 60) return fitted;
        // A little damping keeps a sky seen in one corner from extrapolating wildly across. Down
        // the photo it is far lighter: the sky brightens towards the horizon more steeply than a
        // damped parabola bends, and a tall sky (a portrait, a camera pitched up) would then fit
        // nowhere near the skyline.
        for (int i = 1; i < 6; ++i)
            normal[i][i] += (i == V_TERM || i == VV_TERM ? 0.002 : 0.05) * double(count);
        SkyModel next = model;
        for (int c = 0; c < 3; ++c) {
            if (!solve_small_system(normal, rhs[c], 1e-12)) return fitted;
            std::copy(rhs[c].begin(), rhs[c].end(), next.coefficients[c]);
        }
        for (std::size_t y = 0; y < s.height; y += 2) {
            for (std::size_t x = 0; x < s.width; x += 2) {
                if (!is_sky(x, y)) continue;
                const auto t = terms(copy.u(x), copy.v(y));
                const float* p = copy.at(x, y);
                for (int c = 0; c < 3; ++c)
                    spread[c] += std::abs(p[c] - model_at(next, c, t));
            }
        }
        // Mean absolute deviation of a normal spread is 0.8 of its standard deviation.
        for (int c = 0; c < 3; ++c)
            next.sigma[c] = std::max(2.0, 1.25 * spread[c] / double(count));
        std::nth_element(textures.begin(), textures.begin() + textures.size() / 2, textures.end());
        next.texture = std::max(1.5, double(textures[textures.size() / 2]));
        model = next;
        fitted = true;
    }
    return fitted;
}

// Local contrast per pixel, and the boundary strength between each row and the one above it
// (column-major, height + 1 per column: above row 0 and below the last row there is none).
void build_maps(SkylineSearch& s) {
    const std::size_t w = s.width, h = s.height;
    const Copy copy{s};
    s.texture.assign(w * h, 0);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const float* l = copy.at(x > 0 ? x - 1 : x, y);
            const float* r = copy.at(x + 1 < w ? x + 1 : x, y);
            const float* u = copy.at(x, y > 0 ? y - 1 : y);
            const float* d = copy.at(x, y + 1 < h ? y + 1 : y);
            float sum = 0;
            for (int c = 0; c < 3; ++c)
                sum += std::abs(r[c] - l[c]) + std::abs(d[c] - u[c]);
            s.texture[y * w + x] = sum / 3;
        }
    }
    s.edge.assign(w * (h + 1), 0);
    std::vector<float> raw(w);
    for (std::size_t y = 2; y + 1 < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const float *a = copy.at(x, y - 2), *b = copy.at(x, y - 1), *c = copy.at(x, y),
                        *d = copy.at(x, y + 1);
            float sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += std::abs(c[k] + d[k] - a[k] - b[k]);
            raw[x] = sum / 6;
        }
        for (std::size_t x = 0; x < w; ++x) {
            const float left = raw[x > 0 ? x - 1 : x], right = raw[x + 1 < w ? x + 1 : x];
            s.edge[x * (h + 1) + y] = (left + 2 * raw[x] + right) / 4;
        }
    }
}

// How badly each pixel fits the sky model, 0 … 1 (column-major), alone and with clouds taken
// as sky.
void score_pixels(SkylineSearch& s, const SkyModel& model) {
    const std::size_t w = s.width, h = s.height;
    const Copy copy{s};
    s.sky_cost.assign(w * h, 1);
    s.fit_cost.assign(w * h, 1);
    s.cloud.assign(w * h, 0);
    std::vector<double> u(w), uu(w);
    for (std::size_t x = 0; x < w; ++x) {
        u[x] = copy.u(x);
        uu[x] = u[x] * u[x];
    }
    // The texture summed over three columns, for three rows at a time.
    std::vector<float> across(w * 3);
    auto sum_across = [&](std::size_t y, float* out) {
        const float* t = s.texture.data() + y * w;
        for (std::size_t x = 0; x < w; ++x)
            out[x] = t[x > 0 ? x - 1 : x] + t[x] + t[x + 1 < w ? x + 1 : x];
    };
    const float smooth_limit = 9 * std::min(CLOUD_TEXTURE, float(2 * model.texture) + 1);
    const double grain_scale = 1 / (3 * model.texture);
    const double sigma_mean = (model.sigma[0] + model.sigma[1] + model.sigma[2]) / 3;
    for (std::size_t y = 0; y < h; ++y) {
        const double v = copy.v(y);
        // Along a row the model is a + b·u + c·u² per channel.
        double a[3], b[3], c[3], inverse[3];
        for (int k = 0; k < 3; ++k) {
            const double* m = model.coefficients[k];
            a[k] = m[0] + m[2] * v + m[5] * v * v;
            b[k] = m[1] + m[4] * v;
            c[k] = m[3];
            inverse[k] = 1 / (model.sigma[k] * std::sqrt(3.0));
        }
        const float* rows[3];
        for (int i = 0; i < 3; ++i) {
            const std::size_t yy =
                std::clamp<std::ptrdiff_t>(std::ptrdiff_t(y) + i - 1, 0, std::ptrdiff_t(h) - 1);
            sum_across(yy, across.data() + std::size_t(i) * w);
            rows[i] = across.data() + std::size_t(i) * w;
        }
        const float* p = copy.at(0, y);
        const float* texture = s.texture.data() + y * w;
        for (std::size_t x = 0; x < w; ++x, p += 3) {
            double d2 = 0, expected[3];
            for (int k = 0; k < 3; ++k) {
                expected[k] = a[k] + b[k] * u[x] + c[k] * uu[x];
                const double z = (p[k] - expected[k]) * inverse[k];
                d2 += z * z;
            }
            const double grain = texture[x] * grain_scale;
            d2 += grain * grain;
            const float fit = static_cast<float>(d2 / (d2 + 9));
            const std::size_t i = x * h + y;
            s.fit_cost[i] = s.sky_cost[i] = fit;
            if (fit <= CLOUD_COST) continue;
            const float grain_sum = rows[0][x] + rows[1][x] + rows[2][x];
            std::uint8_t cloud = 0;
            if (grain_sum <= smooth_limit) {
                const float high = std::max({p[0], p[1], p[2]}), low = std::min({p[0], p[1], p[2]});
                const float sky = static_cast<float>(0.299 * expected[0] + 0.587 * expected[1] +
                                                     0.114 * expected[2]);
                const float bright = luminance(p);
                cloud = high - low <= CLOUD_SATURATION * high && bright >= CLOUD_BRIGHTNESS * sky &&
                                bright <= sky
                            ? GREY_CLOUD
                            : 0;
            }
            if (!cloud && fit >= MIX_FIT && grain_sum <= 9 * MIX_TEXTURE) {
                double to_white[3], along = 0, length2 = 0;
                for (int k = 0; k < 3; ++k) {
                    to_white[k] = 255 - expected[k];
                    along += (p[k] - expected[k]) * to_white[k];
                    length2 += to_white[k] * to_white[k];
                }
                if (length2 >= MIX_SKY * MIX_SKY) {
                    const double t = along / length2;
                    double off2 = 0;
                    for (int k = 0; k < 3; ++k) {
                        const double o = p[k] - expected[k] - t * to_white[k];
                        off2 += o * o;
                    }
                    const double allowed = MIX_OFF * t * std::sqrt(length2) + 2 * sigma_mean;
                    if (t >= MIX_FROM && t <= 1.1 && off2 <= allowed * allowed) cloud = WHITE_CLOUD;
                }
            }
            if (cloud) {
                s.cloud[i] = cloud;
                s.sky_cost[i] = CLOUD_COST;
            }
        }
    }
}

// The path of least cost across the columns: in each column the pixels above it pay for not
// looking like sky, those below it (less) for looking like sky, an edge at it earns, and steps
// between columns pay up to JUMP_COST.
void find_path(SkylineSearch& s, float edge_scale) {
    const std::size_t w = s.width, h = s.height, states = h + 1;
    std::vector<float> previous(states, 0), current(states), spread(states);
    std::vector<int> from(states);
    std::vector<std::uint16_t> back(w * states);
    std::vector<float> above(states);
    for (std::size_t x = 0; x < w; ++x) {
        const float* cost = s.sky_cost.data() + x * h;
        const float* edge = s.edge.data() + x * states;
        above[0] = 0;
        for (std::size_t y = 0; y < h; ++y)
            above[y + 1] = above[y] + cost[y];
        if (x > 0) {
            // Distance transform with slope STEP_COST, then the capped jump from the best.
            for (std::size_t r = 0; r < states; ++r) {
                spread[r] = previous[r];
                from[r] = int(r);
            }
            for (std::size_t r = 1; r < states; ++r) {
                if (spread[r - 1] + STEP_COST < spread[r]) {
                    spread[r] = spread[r - 1] + STEP_COST;
                    from[r] = from[r - 1];
                }
            }
            for (std::size_t r = states - 1; r-- > 0;) {
                if (spread[r + 1] + STEP_COST < spread[r]) {
                    spread[r] = spread[r + 1] + STEP_COST;
                    from[r] = from[r + 1];
                }
            }
            const auto best = std::min_element(previous.begin(), previous.end());
            const float jump = *best + JUMP_COST;
            const int best_row = int(best - previous.begin());
            for (std::size_t r = 0; r < states; ++r) {
                if (jump < spread[r]) {
                    spread[r] = jump;
                    from[r] = best_row;
                }
            }
        } else {
            std::fill(spread.begin(), spread.end(), 0.0f);
            std::iota(from.begin(), from.end(), 0);
        }
        for (std::size_t r = 0; r < states; ++r) {
            const float sky_below = float(h - r) - (above[h] - above[r]);
            const float strength = std::min(edge[r] / edge_scale, 3.0f);
            current[r] = above[r] + BELOW_WEIGHT * sky_below - EDGE_WEIGHT * strength + spread[r];
            back[x * states + r] = static_cast<std::uint16_t>(from[r]);
        }
        std::swap(previous, current);
    }
    s.path.assign(w, 0);
    std::size_t r =
        std::size_t(std::min_element(previous.begin(), previous.end()) - previous.begin());
    for (std::size_t x = w; x-- > 0;) {
        s.path[x] = int(r);
        r = back[x * states + r];
    }
}

float edge_scale(const SkyModel& model) {
    return float(2 * (model.sigma[0] + model.sigma[1] + model.sigma[2]) / 3);
}

// Sub-pixel rows and confidences from the path.
void read_rows(SkylineSearch& s, const SkyModel& model) {
    const std::size_t w = s.width, h = s.height;
    const Copy copy{s};
    PhotoSkyline& out = s.skyline;
    out.photo_width = s.photo_width;
    out.photo_height = s.photo_height;
    out.columns = s.width;
    out.column_width = double(s.photo_width) / double(w);
    out.rows.assign(w, std::numeric_limits<float>::quiet_NaN());
    out.confidence.assign(w, 0);
    const double row_scale = double(s.photo_height) / double(h);
    const double sigma = (model.sigma[0] + model.sigma[1] + model.sigma[2]) / 3;
    auto band_mean = [&](std::size_t x, std::size_t from, std::size_t to, float* mean) {
        mean[0] = mean[1] = mean[2] = 0;
        for (std::size_t y = from; y < to; ++y)
            for (int c = 0; c < 3; ++c)
                mean[c] += copy.at(x, y)[c] / float(to - from);
    };
    auto mean_cost = [&](const std::vector<float>& cost, std::size_t x, std::size_t from,
                         std::size_t to) {
        float sum = 0;
        for (std::size_t y = from; y < to; ++y)
            sum += cost[x * h + y];
        return sum / float(to - from);
    };
    for (std::size_t x = 0; x < w; ++x) {
        const std::size_t r = std::size_t(s.path[x]);
        if (r < 6 || r + 6 > h) continue;
        // Cloud just above a boundary hides where the land ends (the boundary may be the cloud's
        // own lower edge), and cloud just below it means the boundary is the cloud's top: judged
        // by the sky model alone above, with clouds as sky below, neither gets a row.
        const float above = mean_cost(s.fit_cost, x, r >= 14 ? r - 12 : 2, r - 2);
        const float below = mean_cost(s.sky_cost, x, r + 2, std::min(h, r + 12));
        float sky[3], land[3];
        band_mean(x, r - 5, r - 2, sky);
        band_mean(x, r + 2, r + 5, land);
        float d[3] = {sky[0] - land[0], sky[1] - land[1], sky[2] - land[2]};
        const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const double contrast = std::sqrt(d2) / sigma;
        const double separation = std::clamp(double(below - above), 0.0, 1.0);
        const double strength = std::clamp((contrast - 2) / 8, 0.0, 1.0);
        const float confidence = static_cast<float>(std::sqrt(separation * strength));
        if (!(confidence >= MIN_CONFIDENCE) || above > 0.5f) continue;
        // Sunlit snow under a deep blue sky looks like thin cloud: a boundary right under
        // something that looks like cloud is no better than a guess.
        if (std::count(s.cloud.begin() + std::ptrdiff_t(x * h + r - 6),
                       s.cloud.begin() + std::ptrdiff_t(x * h + r - 2), WHITE_CLOUD) > 0)
            continue;
        const std::size_t deep = std::min(h, r + 1 + std::size_t(CLOUD_BELOW_DEPTH * h));
        const auto cloud_below = std::count_if(s.cloud.begin() + std::ptrdiff_t(x * h + r),
                                               s.cloud.begin() + std::ptrdiff_t(x * h + deep),
                                               [](std::uint8_t c) { return c != 0; });
        if (cloud_below >= 2) continue;
        // The boundary within the pixels around it: their share of sky colour, added up.
        double boundary = double(r) - 2;
        for (std::size_t y = r - 2; y < r + 2; ++y) {
            const float* p = copy.at(x, y);
            const float along =
                ((p[0] - land[0]) * d[0] + (p[1] - land[1]) * d[1] + (p[2] - land[2]) * d[2]) / d2;
            boundary += std::clamp(double(along), 0.0, 1.0);
        }
        out.rows[x] = static_cast<float>(boundary * row_scale);
        out.confidence[x] = confidence;
    }
    // A row at the end of a stretch far off its one neighbour is most often a step onto the edge
    // of a cloud, where the stretch ends because cloud begins: no row.
    const std::vector<float> rows = out.rows;
    const double limit = STRETCH_END_STEP * double(s.photo_height);
    for (std::size_t x = 0; x < w; ++x) {
        const bool left = x > 0 && !std::isnan(rows[x - 1]);
        const bool right = x + 1 < w && !std::isnan(rows[x + 1]);
        if (std::isnan(rows[x]) || left == right) continue;
        if (std::abs(rows[x] - rows[left ? x - 1 : x + 1]) > limit) {
            out.rows[x] = std::numeric_limits<float>::quiet_NaN();
            out.confidence[x] = 0;
        }
    }
}

void flip_rows(SkylineSearch& s) {
    const std::size_t row = std::size_t(s.width) * 3;
    for (std::size_t y = 0; y < s.height / 2; ++y)
        std::swap_ranges(s.rgb.begin() + std::ptrdiff_t(y * row),
                         s.rgb.begin() + std::ptrdiff_t((y + 1) * row),
                         s.rgb.begin() + std::ptrdiff_t((s.height - 1 - y) * row));
}

double share_found(const PhotoSkyline& skyline) {
    return skyline.columns == 0 ? 0 : double(skyline.found()) / skyline.columns;
}

// The smooth pixels reached from the top of each column without crossing an edge: where the
// sky most likely is before anything is known about it. Rows per column, in `path`.
void seed_path(SkylineSearch& s) {
    const std::size_t w = s.width, h = s.height;
    // The texture averaged over the pixel and its eight neighbours: a camera's noise in the sky
    // lifts single pixels over the limit, which would stop a column at once.
    auto smooth_texture = [&](std::size_t x, std::size_t y) {
        float sum = 0;
        int n = 0;
        for (std::size_t yy = y > 0 ? y - 1 : y; yy <= std::min(h - 1, y + 1); ++yy)
            for (std::size_t xx = x > 0 ? x - 1 : x; xx <= std::min(w - 1, x + 1); ++xx, ++n)
                sum += s.texture[yy * w + xx];
        return sum / float(n);
    };
    s.path.assign(w, 0);
    for (std::size_t x = 0; x < w; ++x) {
        std::size_t y = 0;
        while (y < h && smooth_texture(x, y) <= SEED_TEXTURE &&
               s.edge[x * (h + 1) + y] <= SEED_EDGE)
            ++y;
        s.path[x] = int(y);
    }
}

// The maps, the darkness test and the model of the smooth pixels at the top.
void start_model(SkylineSearch& s) {
    std::vector<float> lum(s.width * std::size_t(s.height));
    for (std::size_t i = 0; i < lum.size(); ++i)
        lum[i] = luminance(s.rgb.data() + 3 * i);
    std::nth_element(lum.begin(), lum.begin() + std::ptrdiff_t(lum.size() * 9 / 10), lum.end());
    if (lum[lum.size() * 9 / 10] < DARK) {
        s.problem = "the photo is too dark to show a skyline";
        s.dark = true;
        return;
    }
    seed_path(s);
    const std::size_t least = std::max<std::size_t>(3, std::size_t(s.height * SEED_DEPTH));
    const auto skies = std::count_if(s.path.begin(), s.path.end(),
                                     [&](int rows) { return std::size_t(rows) >= least; });
    auto seed = [&](std::size_t x, std::size_t y) { return int(y) < s.path[x]; };
    if (double(skies) < SEED_COLUMNS * s.width || !fit_sky(s, seed, s.model))
        s.problem = "no sky found in the photo";
}

// Above the path and not cloud: the sky model is refitted to these.
bool above_path(const SkylineSearch& s, std::size_t x, std::size_t y) {
    return int(y) + 3 < s.path[x] && (s.cloud.empty() || !s.cloud[x * s.height + y]);
}

SkylineSearch upside_down_copy(const SkylineSearch& s) {
    SkylineSearch flipped;
    flipped.photo_width = s.photo_width;
    flipped.photo_height = s.photo_height;
    flipped.width = s.width;
    flipped.height = s.height;
    flipped.rgb = s.rgb;
    flipped.flipped = true;
    flip_rows(flipped);
    return flipped;
}

// Starts the same search on the copy upside down, to tell a photo stored so; returns the stage
// that waits for it.
int look_upside_down(SkylineSearch& s) {
    s.upside_down = std::make_shared<SkylineSearch>(upside_down_copy(s));
    return UPSIDE_DOWN;
}

} // namespace

double PhotoSkyline::column_x(std::size_t column) const {
    return (double(column) + 0.5) * column_width - 0.5 * photo_width;
}

double PhotoSkyline::column_y(std::size_t column) const {
    return double(rows[column]) - 0.5 * photo_height;
}

std::size_t PhotoSkyline::column_of(double x) const {
    if (columns == 0) return 0;
    const double c = std::floor(x / column_width);
    return std::size_t(std::clamp(c, 0.0, double(columns - 1)));
}

std::size_t PhotoSkyline::found() const {
    return std::size_t(
        std::count_if(rows.begin(), rows.end(), [](float r) { return !std::isnan(r); }));
}

SkylineSearch start_skyline(const PixelView& pixels, std::uint32_t photo_width,
                            std::uint32_t photo_height) {
    SkylineSearch s;
    s.photo_width = photo_width;
    s.photo_height = photo_height;
    const std::uint32_t longest = std::max(pixels.width, pixels.height);
    const std::uint32_t k = std::max<std::uint32_t>(1, (longest + REDUCED_SIDE / 2) / REDUCED_SIDE);
    s.width = pixels.width / k;
    s.height = pixels.height / k;
    if (!pixels.data || s.width < 16 || s.height < 16 || photo_width == 0 || photo_height == 0 ||
        (pixels.channels != 3 && pixels.channels != 4)) {
        s.problem = "the photo is too small to show a skyline";
        s.stage = DONE;
        return s;
    }
    const std::size_t row_bytes =
        pixels.row_bytes ? pixels.row_bytes : std::size_t(pixels.width) * pixels.channels;
    s.rgb.assign(std::size_t(s.width) * s.height * 3, 0);
    const float share = 1.0f / float(k * k);
    for (std::uint32_t y = 0; y < s.height * k; ++y) {
        const std::uint8_t* in = pixels.data + std::size_t(y) * row_bytes;
        float* out = s.rgb.data() + std::size_t(y / k) * s.width * 3;
        for (std::uint32_t x = 0; x < s.width; ++x, out += 3) {
            for (std::uint32_t i = 0; i < k; ++i, in += pixels.channels) {
                out[0] += in[0] * share;
                out[1] += in[1] * share;
                out[2] += in[2] * share;
            }
        }
    }
    return s;
}

bool continue_skyline(SkylineSearch& s) {
    auto sky_above_path = [&](std::size_t x, std::size_t y) { return above_path(s, x, y); };
    switch (s.stage) {
    case MAPS:
        build_maps(s);
        s.stage = SEED;
        break;
    case SEED:
        start_model(s);
        s.stage = SCORES;
        if (!s.problem.empty()) s.stage = s.flipped || s.dark ? DONE : look_upside_down(s);
        break;
    case SCORES:
        score_pixels(s, s.model);
        s.stage = FIRST_PATH;
        break;
    case FIRST_PATH:
        find_path(s, edge_scale(s.model));
        s.stage = REFIT;
        break;
    case REFIT:
        // The sky above the first path shows the sky better than the smooth pixels at the top.
        s.stage = fit_sky(s, sky_above_path, s.model) ? SECOND_PATH : ROWS;
        if (s.stage == SECOND_PATH) score_pixels(s, s.model);
        break;
    case SECOND_PATH:
        find_path(s, edge_scale(s.model));
        s.stage = ROWS;
        break;
    case ROWS:
        read_rows(s, s.model);
        s.stage = DONE;
        if (!s.flipped && share_found(s.skyline) < FEW_COLUMNS)
            s.stage = look_upside_down(s);
        else if (share_found(s.skyline) < NO_SKYLINE)
            s.problem = "no sky found in the photo";
        break;
    case UPSIDE_DOWN: {
        if (!continue_skyline(*s.upside_down)) break;
        const double share = s.problem.empty() ? share_found(s.skyline) : 0;
        const double flipped_share =
            s.upside_down->problem.empty() ? share_found(s.upside_down->skyline) : 0;
        if (flipped_share >= 0.5 && flipped_share >= 2 * share)
            s.problem = "the sky is at the bottom of the photo: its orientation may be wrong";
        else if (share < NO_SKYLINE)
            s.problem = "no sky found in the photo";
        s.upside_down.reset();
        s.stage = DONE;
        break;
    }
    default:
        break;
    }
    return s.stage == DONE;
}

Result<PhotoSkyline> skyline_result(SkylineSearch search) {
    if (!search.problem.empty()) return Error{search.problem};
    search.skyline.photo_width = search.photo_width;
    search.skyline.photo_height = search.photo_height;
    return std::move(search.skyline);
}

Result<PhotoSkyline> find_skyline(const PixelView& pixels, std::uint32_t photo_width,
                                  std::uint32_t photo_height) {
    SkylineSearch search = start_skyline(pixels, photo_width, photo_height);
    while (!continue_skyline(search)) {
    }
    return skyline_result(std::move(search));
}

} // namespace tarnik
