/*
 * A reference hiding pass that clears and then sets HIDDEN on each close hill by comparing it with
 * every other close hill. It returns the number of comparisons.
 */
#include "tests/support/hiding_reference.hpp"

#include <cmath>

namespace tarnik::testing {

std::size_t mark_hidden_reference(Panorama& pano) {
    std::size_t compared = 0;
    for (std::size_t a_index : pano.close) {
        Hill& a = pano.hills[a_index];
        // HIDDEN is cleared first so that a second run starts from scratch; duplicates are left
        // unhidden.
        a.flags &= ~HIDDEN;
        if (a.flags & DUPLICATE) continue;
        for (std::size_t b_index : pano.close) {
            const Hill& b = pano.hills[b_index];
            // The count is taken before the skips, so it equals the non-duplicate close hills
            // times all close hills.
            ++compared;
            if ((b.flags & DUPLICATE) || b_index == a_index || (b.flags & TRACK_POINT)) continue;
            const double d_alph = a.alph - b.alph;
            if (d_alph > 1.5707963267948966) continue;
            // Only a nearer hill b whose elevation angle is at least a's, and that is not more
            // than a quarter turn behind it in alph, can hide a.
            if (a.dist < b.dist) continue;
            if (a.elev > b.elev) continue;
            // The slope is elevation rise per unit of alph. For example, 0.01 over 0.002 gives 5,
            // which hides a when hide_threshold is below 5. An equal alph with a higher b gives an
            // infinite slope and always hides.
            const double slope = (b.elev - a.elev) / std::abs(d_alph);
            if (std::isinf(std::abs(slope)) || slope > pano.hide_threshold) a.flags |= HIDDEN;
        }
    }
    return compared;
}

} // namespace tarnik::testing
