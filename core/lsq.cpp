/*
 * Fits the first m camera parameters with Levenberg-Marquardt. lsq builds the Jacobian from the
 * Projection's derivative members listed in JACOBIAN_COLUMNS, forms the normal equations, damps
 * their diagonal and solves them with solve. It accepts a step only when FitData::residuals
 * reports a lower cost. The damping factor lambda shrinks tenfold after an accepted step and grows
 * tenfold after a rejected or unsolvable one. A thread-local list collects fit-log lines through
 * flog until take_flog empties it.
 */
#include "core/lsq.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tarnik {

namespace {

using Matrix = std::array<FitVector, 7>;
using Derivative = double (Projection::*)(const MacParams&) const;

// ∂x and ∂y for each entry of the parameter vector, in its order.
constexpr std::array<std::pair<Derivative, Derivative>, 7> JACOBIAN_COLUMNS = {{
    {&Projection::mac_x_dc_view, &Projection::mac_y_dc_view},
    {&Projection::mac_x_dc_pitch, &Projection::mac_y_dc_pitch},
    {&Projection::mac_x_dc_roll, &Projection::mac_y_dc_roll},
    {&Projection::mac_x_dscale, &Projection::mac_y_dscale},
    {&Projection::mac_x_dk0, &Projection::mac_y_dk0},
    {&Projection::mac_x_dk1, &Projection::mac_y_dk1},
    {&Projection::mac_x_dx0, &Projection::mac_y_dx0},
}};

constexpr double TINY = 1e-300;
constexpr int MAX_ITERATIONS = 200;
constexpr int MAX_DAMPING_ATTEMPTS = 50;
constexpr std::size_t FIT_LOG_LINES = 400;

// Solves a·δ = b for the leading m×m block by Gaussian elimination with partial pivoting (the
// first row wins a tie). Returns false, leaving δ undefined, when a pivot is below TINY.
bool solve(Matrix a, FitVector b, std::size_t m, FitVector& delta) {
    // Elimination works on copies of a and b, so the caller's matrix stays unchanged. Only rows
    // and columns below m are touched, so entries that belong to fixed parameters are ignored.
    for (std::size_t k = 0; k < m; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < m; ++i)
            if (std::abs(a[i][k]) > std::abs(a[pivot][k])) pivot = i;
        if (std::abs(a[pivot][k]) < TINY) return false;
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        for (std::size_t i = k + 1; i < m; ++i) {
            double factor = a[i][k] / a[k][k];
            for (std::size_t j = k; j < m; ++j)
                a[i][j] -= factor * a[k][j];
            b[i] -= factor * b[k];
        }
    }
    // Back substitution runs from the last row up. Entries of delta at m and beyond keep whatever
    // they held before.
    for (std::size_t k = m; k-- > 0;) {
        double sum = b[k];
        for (std::size_t j = k + 1; j < m; ++j)
            sum -= a[k][j] * delta[j];
        delta[k] = sum / a[k][k];
    }
    return true;
}

// Packs the fields in FitVector order, so entry j lines up with JACOBIAN_COLUMNS[j] and with the
// field order of params_from_x.
FitVector vector_from_params(const ViewParams& p) {
    return {p.c_view, p.c_pitch, p.c_roll, p.scale, p.k0, p.k1, p.x0};
}

std::vector<std::string>& fit_log() {
    // Because the log is thread_local, each thread has its own lines, and fits on different
    // threads never write to the same log.
    thread_local std::vector<std::string> lines;
    return lines;
}

} // namespace

// Any mode other than 0 or 1, negative ones included, frees all 7 parameters.
std::size_t free_parameters(int mode) {
    switch (mode) {
    case 0:
        return 2;
    case 1:
        return 4;
    default:
        return 7;
    }
}

ViewParams FitData::params_from_x(const FitVector& x, std::size_t m) const {
    ViewParams p = params;
    std::array<double*, 7> fields = {&p.c_view, &p.c_pitch, &p.c_roll, &p.scale,
                                     &p.k0,     &p.k1,      &p.x0};
    // The j < 7 guard keeps an m above 7 inside both arrays.
    for (std::size_t j = 0; j < m && j < 7; ++j)
        *fields[j] = x[j];
    return p;
}

double FitData::residuals(const FitVector& x, std::size_t m, std::span<double> r) const {
    ViewParams p = params_from_x(x, m);
    double cost = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const Hill& h = hills[indices[i]];
        MacParams mp = mac_params(p, h.alph, h.elev);
        r[2 * i] = projection->mac_x(mp) - h.x;
        r[2 * i + 1] = projection->mac_y(mp) - h.y;
        cost += r[2 * i] * r[2 * i] + r[2 * i + 1] * r[2 * i + 1];
    }
    return 0.5 * cost;
}

double lsq(const Projection& projection, std::span<const Hill> hills,
           std::span<const std::size_t> indices, ViewParams& params, int mode) {
    const FitData data{&projection, hills, indices, params, mode};
    const std::size_t m = free_parameters(mode);
    const std::size_t rows = 2 * indices.size();

    FitVector x = vector_from_params(params);
    std::vector<double> r(rows), r_trial(rows), jacobian(rows * m);
    double cost = data.residuals(x, m, r);
    // Damping starts small, so the first steps are close to plain Gauss-Newton.
    double lambda = 0.001;

    // Jᵀ·J and −Jᵀ·r at x; a rejected step leaves x and therefore both unchanged.
    Matrix a{};
    FitVector minus_g{};
    bool normal_equations_current = false;

    for (int iteration = 0; iteration < MAX_ITERATIONS; ++iteration) {
        // A NaN or infinite cost cannot be compared with a trial cost, so the fit stops with the
        // last accepted x.
        if (!std::isfinite(cost)) break;

        if (!normal_equations_current) {
            ViewParams p = data.params_from_x(x, m);
            for (std::size_t i = 0; i < indices.size(); ++i) {
                const Hill& h = hills[indices[i]];
                MacParams mp = mac_params(p, h.alph, h.elev);
                for (std::size_t j = 0; j < m; ++j) {
                    // The Jacobian is stored row-major with m columns. Row 2i holds the x
                    // derivatives of point i, and row 2i+1 holds its y derivatives.
                    jacobian[(2 * i) * m + j] = (projection.*JACOBIAN_COLUMNS[j].first)(mp);
                    jacobian[(2 * i + 1) * m + j] = (projection.*JACOBIAN_COLUMNS[j].second)(mp);
                }
            }
            a = {};
            minus_g = {};
            for (std::size_t row = 0; row < rows; ++row) {
                const double* jr = &jacobian[row * m];
                for (std::size_t j = 0; j < m; ++j) {
                    minus_g[j] -= jr[j] * r[row];
                    // Only the lower triangle of JᵀJ is summed, because the matrix is symmetric;
                    // the loop below copies it to the upper triangle.
                    for (std::size_t k = 0; k <= j; ++k)
                        a[j][k] += jr[j] * jr[k];
                }
            }
            for (std::size_t j = 0; j < m; ++j)
                for (std::size_t k = 0; k < j; ++k)
                    a[k][j] = a[j][k];
            normal_equations_current = true;
        }

        FitVector delta{};
        bool solved = false;
        for (int attempt = 0; attempt < MAX_DAMPING_ATTEMPTS && !solved; ++attempt) {
            Matrix damped = a;
            double floor = std::isnan(lambda) ? TINY : std::max(lambda, TINY);
            for (std::size_t j = 0; j < m; ++j) {
                double d = damped[j][j];
                // Multiplying the diagonal by 1+λ damps each parameter by its own curvature; for
                // example, d = 4 and λ = 0.001 give 4.004. A diagonal entry of TINY or less, as
                // from a parameter with no effect, is replaced by the floor so the system stays
                // solvable.
                damped[j][j] = d > TINY ? (1 + lambda) * d : floor;
            }
            solved = solve(damped, minus_g, m, delta);
            // A failed solve grows the damping tenfold and retries, up to 50 times before the fit
            // stops.
            if (!solved) lambda *= 10;
        }
        if (!solved) break;

        FitVector x_trial = x;
        for (std::size_t j = 0; j < m; ++j)
            x_trial[j] += delta[j];
        double cost_trial = data.residuals(x_trial, m, r_trial);

        if (cost_trial < cost) {
            x = x_trial;
            normal_equations_current = false;
            bool converged = cost - cost_trial <= cost_trial * 1e-18;
            // Swapping keeps the accepted residuals in r for the next Jacobian pass and reuses the
            // old buffer for the next trial.
            std::swap(r, r_trial);
            cost = cost_trial;
            if (converged) break;
            // An accepted step lowers the damping tenfold but never below 1e-12. A NaN lambda
            // restarts at 1e-12.
            lambda = std::isnan(lambda) ? 1e-12 : std::max(lambda * 0.1, 1e-12);
        } else {
            lambda *= 10;
            // A rejected step leaves x, r and the normal equations as they are, so the next
            // iteration only re-damps and solves again. Once lambda passes 1e16, the fit stops.
            if (lambda > 1e16) break;
        }
    }

    // Only the first m fields come from x; the others are copied from the params that data holds.
    params = data.params_from_x(x, m);
    return cost;
}

void flog(std::string line) {
    auto& lines = fit_log();
    // Lines past the 400th are dropped, not rotated, so the log keeps the earliest lines.
    if (lines.size() < FIT_LOG_LINES) lines.push_back(std::move(line));
}

std::vector<std::string> take_flog() {
    // std::exchange returns the collected lines and leaves an empty log in their place.
    return std::exchange(fit_log(), {});
}

} // namespace tarnik
