/*
 * Checks the conversion of doubles to integers for values a plain cast cannot handle. Values
 * beyond the target type saturate at its nearest end, NaN becomes 0, and anything in range loses
 * its fraction as in a cast. The cell index builds on the same idea but rounds down and has its
 * own symmetric limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Utilities/ClampedInteger.hpp"

using namespace brenmoor;

namespace {

constexpr double clampInfinity = std::numeric_limits<double>::infinity();
const double clampNaN = std::nan("");

// The expected value is held in the target type, because a double could not tell the largest
// 64-bit integer from 2^63.
template <class T>
struct ClampCase {
    double value;
    T expected;
};

}  // namespace

TEST(ClampedInteger, SignedSixtyFourBitsSaturateAtTheirEnds) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    for (const auto& c :
         {ClampCase<std::int64_t>{1e19, max}, ClampCase<std::int64_t>{-1e19, min},
          ClampCase<std::int64_t>{9223372036854775808.0, max},   // 2^63: one past the largest
          ClampCase<std::int64_t>{-9223372036854775808.0, min},  // -2^63: the smallest itself
          // The largest double below 2^63 fits and stays exact.
          ClampCase<std::int64_t>{9223372036854774784.0, 9223372036854774784},
          ClampCase<std::int64_t>{-9223372036854774784.0, -9223372036854774784}, ClampCase<std::int64_t>{1e300, max},
          ClampCase<std::int64_t>{-1e300, min}, ClampCase<std::int64_t>{clampInfinity, max},
          ClampCase<std::int64_t>{-clampInfinity, min}, ClampCase<std::int64_t>{clampNaN, 0}}) {
        EXPECT_EQ(ClampedInteger::from<std::int64_t>(c.value), c.expected) << c.value;
    }
}

// A double holds every 32-bit integer exactly, so fractions next to the ends can be tested.
// 2147483647.9 and -2147483648.5 give the ends themselves, while -2147483647.5 is still in range
// and truncates to -2147483647.
TEST(ClampedInteger, NarrowerTypesSaturateAtTheirOwnEnds) {
    constexpr auto max = std::numeric_limits<int>::max();
    constexpr auto min = std::numeric_limits<int>::min();
    for (const auto& c :
         {ClampCase<int>{2147483647.0, max}, ClampCase<int>{2147483647.9, max}, ClampCase<int>{2147483648.0, max},
          ClampCase<int>{-2147483648.0, min}, ClampCase<int>{-2147483648.5, min}, ClampCase<int>{-2147483649.0, min},
          ClampCase<int>{-2147483647.5, -2147483647}, ClampCase<int>{1e19, max}, ClampCase<int>{-1e19, min},
          ClampCase<int>{clampInfinity, max}, ClampCase<int>{-clampInfinity, min}, ClampCase<int>{clampNaN, 0}}) {
        EXPECT_EQ(ClampedInteger::from<int>(c.value), c.expected) << c.value;
    }
    constexpr auto umax = std::numeric_limits<std::uint32_t>::max();
    // For an unsigned type zero is the lower end: -0.5 truncates to it and -1.0 saturates at it.
    for (const auto& c :
         {ClampCase<std::uint32_t>{4294967295.0, umax}, ClampCase<std::uint32_t>{4294967296.0, umax},
          ClampCase<std::uint32_t>{-0.5, 0}, ClampCase<std::uint32_t>{-1.0, 0}, ClampCase<std::uint32_t>{-1e19, 0},
          ClampCase<std::uint32_t>{1e19, umax}, ClampCase<std::uint32_t>{clampInfinity, umax},
          ClampCase<std::uint32_t>{-clampInfinity, 0}, ClampCase<std::uint32_t>{clampNaN, 0}}) {
        EXPECT_EQ(ClampedInteger::from<std::uint32_t>(c.value), c.expected) << c.value;
    }
}

TEST(ClampedInteger, OrdinaryValuesConvertAsACastWould) {
    // Only values whose integer part fits the type are listed, since an out-of-range static_cast
    // is undefined and could not serve as the expected result.
    for (const double value : {0.0, -0.0, 0.9, -0.9, 2.5, -2.5, 41.999, -41.999, 123456789.75, -1e15 - 0.5}) {
        EXPECT_EQ(ClampedInteger::from<std::int64_t>(value), static_cast<std::int64_t>(value)) << value;
    }
    for (const double value : {0.0, 3.7, -3.7, 65535.5, -2147483647.0}) {
        EXPECT_EQ(ClampedInteger::from<int>(value), static_cast<int>(value)) << value;
    }
    // Evaluated while compiling, so the conversion has to stay constexpr.
    static_assert(ClampedInteger::from<int>(3.7) == 3 && ClampedInteger::from<std::size_t>(7.2) == 7);
}

TEST(ClampedInteger, CellIndexFloorsAndLeavesRoomForNeighbours) {
    constexpr std::int64_t limit = ClampedInteger::cellIndexLimit;
    struct CellCase {
        double coordinate;
        double cellSize;
        std::int64_t expected;
    };
    // The index is the quotient rounded down: 2.4 / 0.5 = 4.8 gives 4, and -0.25 / 1 gives -1
    // where truncation would give 0. A cell size of zero is accepted: 1 / 0 is infinite and gives
    // the limit, 0 / 0 is NaN and gives 0.
    for (const auto& c :
         {CellCase{2.5, 0.5, 5}, CellCase{2.4, 0.5, 4}, CellCase{-0.25, 1, -1}, CellCase{-1, 1, -1},
          CellCase{1e6, 0.25, 4000000}, CellCase{-1e6, 0.25, -4000000}, CellCase{1e19, 1e-5, limit},
          CellCase{-1e19, 1e-5, -limit}, CellCase{9223372036854775808.0, 1, limit}, CellCase{clampInfinity, 1, limit},
          CellCase{-clampInfinity, 1, -limit}, CellCase{clampNaN, 1, 0}, CellCase{1, 0, limit}, CellCase{0, 0, 0}}) {
        EXPECT_EQ(ClampedInteger::cellIndex(c.coordinate, c.cellSize), c.expected)
            << c.coordinate << " / " << c.cellSize;
    }
}
