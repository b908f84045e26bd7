#pragma once
// Least-squares fit of the camera parameters to marked points (damped Gauss-Newton, i.e.
// Levenberg-Marquardt), and the bounded fit log its driver writes.

#include "core/hill.hpp"
#include "core/projection.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tarnik {

// The parameter vector, always in this order: c_view, c_pitch, c_roll, scale, k0, k1, x0
// (radians, pixels per unit, 1, 1, normalised units). The mode frees its first m entries:
// mode 0 → 2 (c_view, c_pitch), mode 1 → 4 (+ c_roll, scale), mode 2 → all 7.
using FitVector = std::array<double, 7>;

// Number of free parameters of a mode (0, 1 or 2).
std::size_t free_parameters(int mode);

// The input of one least-squares call. Each hill is a fit point: its alph and elev are the
// peak's direction, its x and y the marker's image position.
struct FitData {
    const Projection* projection = nullptr; // borrowed
    std::span<const Hill> hills;            // borrowed fit points
    std::span<const std::size_t> indices;   // the fit points that take part, in order
    ViewParams params;                      // supplies the parameters that are not free
    int mode = 1;

    // `params` with the first m entries of x written into their fields.
    ViewParams params_from_x(const FitVector& x, std::size_t m) const;

    // Writes the 2·indices.size() residuals (projected minus marked x, then y, per point, in
    // pixels) for the parameters params_from_x(x, m) into `r`, and returns the cost ½·Σr².
    double residuals(const FitVector& x, std::size_t m, std::span<double> r) const;
};

// Fits the free parameters of `mode` to the fit points, starting from `params`, and writes them
// back into `params`; the others keep their values. Returns the final cost ½·Σr² (pixels²),
// which may be not finite. Never fails: a singular system, runaway damping, 200 iterations or a
// cost that is not finite end the iteration with the best parameters found so far.
double lsq(const Projection& projection, std::span<const Hill> hills,
           std::span<const std::size_t> indices, ViewParams& params, int mode);

// Appends a line to this thread's fit log, which keeps at most 400 lines; later lines are
// dropped.
void flog(std::string line);

// The lines of this thread's fit log, which is emptied.
std::vector<std::string> take_flog();

} // namespace tarnik
