#pragma once
// Expectations on view parameters shared by the tests of the fit and of the marker actions.

#include "core/projection.hpp"

#include <gtest/gtest.h>

namespace tarnik::testing {

// All seven camera parameters are exactly equal: a failed fit or a drag leaves them untouched.
inline void expect_same_view(const ViewParams& a, const ViewParams& b) {
    EXPECT_EQ(a.c_view, b.c_view);
    EXPECT_EQ(a.scale, b.scale);
    EXPECT_EQ(a.c_pitch, b.c_pitch);
    EXPECT_EQ(a.c_roll, b.c_roll);
    EXPECT_EQ(a.k0, b.k0);
    EXPECT_EQ(a.k1, b.k1);
    EXPECT_EQ(a.x0, b.x0);
}

} // namespace tarnik::testing
