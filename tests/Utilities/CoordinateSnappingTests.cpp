/*
 * Checks rounding of coordinates to two decimals, for single numbers and for points component by
 * component.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Utilities/CoordinateSnapping.hpp"

using namespace brenmoor;

TEST(CoordinateSnapping, NearestHundredthHalvesAwayFromZero) {
    struct Case {
        double value;
        double expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // 0.125 is exact in binary, so it is a true half and goes up to 0.13. 1e307 must come back
    // unchanged although multiplying it by 100 would overflow.
    for (const Case& c : {Case{1.234, 1.23}, Case{5.678, 5.68}, Case{-1.235, -1.24}, Case{0.125, 0.13},
                          Case{-2.5, -2.5}, Case{inf, inf}, Case{-inf, -inf}, Case{1e307, 1e307}}) {
        EXPECT_EQ(CoordinateSnapping::snap(c.value), c.expected) << c.value;
    }
    // A value that rounds to zero is +0, never -0.
    for (double tiny : {-0.004, -0.0, 0.004}) {
        // -0.0 compares equal to 0, so only the sign bit tells them apart.
        const double snapped = CoordinateSnapping::snap(tiny);
        EXPECT_EQ(snapped, 0);
        EXPECT_FALSE(std::signbit(snapped)) << tiny;
    }
    EXPECT_TRUE(std::isnan(CoordinateSnapping::snap(std::nan(""))));
    const Eigen::Vector2d point = CoordinateSnapping::snap(Eigen::Vector2d(1.234, -0.001));
    EXPECT_EQ(point, Eigen::Vector2d(1.23, 0));
    EXPECT_FALSE(std::signbit(point.y()));
}
