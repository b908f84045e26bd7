#pragma once
// Small dense linear systems, as the image fits solve them at every step.

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace tarnik {

// Solves a · x = b in place of b (Gaussian elimination with partial pivoting); false when a
// pivot's size is not above `singular` (a NaN pivot included).
template <std::size_t N>
bool solve_small_system(std::array<std::array<double, N>, N> a, std::array<double, N>& b,
                        double singular) {
    for (std::size_t col = 0; col < N; ++col) {
        std::size_t pivot = col;
        for (std::size_t row = col + 1; row < N; ++row)
            if (std::abs(a[row][col]) > std::abs(a[pivot][col])) pivot = row;
        if (!(std::abs(a[pivot][col]) > singular)) return false;
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (std::size_t row = col + 1; row < N; ++row) {
            const double f = a[row][col] / a[col][col];
            for (std::size_t k = col; k < N; ++k)
                a[row][k] -= f * a[col][k];
            b[row] -= f * b[col];
        }
    }
    for (std::size_t row = N; row-- > 0;) {
        for (std::size_t k = row + 1; k < N; ++k)
            b[row] -= a[row][k] * b[k];
        b[row] /= a[row][row];
    }
    return true;
}

} // namespace tarnik
