/*
 * Compares eight-lane Float8 and Mask8 operations with the same expressions on plain floats, one
 * lane at a time. The tests share two constant operands whose lanes pair ordinary values with NaN,
 * signed zeros and infinities, and mask results are checked as bit patterns with lane 0 in the
 * lowest bit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Design/Fields/Float8.hpp"
#include "FieldTestSupport.hpp"

using namespace brenmoor;

namespace {
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();

// Lanes 2, 3 and 4 put NaN in a only, b only and both; lane 5 pairs −0 with +0. Changing a lane
// changes the bit patterns expected further down.
const Float8 a(1, -2, qnan, 4, qnan, -0.0f, inf, 8);
const Float8 b(2, -3, 5, qnan, qnan, 0.0f, 1, -inf);

// Plain == would reject two NaNs and accept −0 for +0, so both cases are decided explicitly.
bool same(float x, float y) {
    return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
}
}  // namespace

TEST(Float8Test, ArithmeticAndLaneAccessFollowTheScalarRules) {
    const Float8 sum = a + b, difference = a - b, product = a * b, quotient = a / b, negated = -a;
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(same(sum[i], a[i] + b[i])) << i;
        EXPECT_TRUE(same(difference[i], a[i] - b[i])) << i;
        EXPECT_TRUE(same(product[i], a[i] * b[i])) << i;
        EXPECT_TRUE(same(quotient[i], a[i] / b[i])) << i;
        EXPECT_TRUE(same(negated[i], -a[i])) << i;
        EXPECT_TRUE(same(sqrt(abs(a))[i], std::sqrt(std::fabs(a[i])))) << i;
    }
    Float8 x(0);
    x.set(3, 2.5f);
    EXPECT_EQ(x[3], 2.5f);
    EXPECT_EQ(x[2], 0.0f);
    const float counting[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    float stored[8];
    Float8::load(counting).store(stored);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(stored[i], i);
}

TEST(Float8Test, MinAndMaxPickTheSecondOperandWhenEitherIsNaN) {
    const Float8 lo = min(a, b), hi = max(a, b);
    for (int i = 0; i < 8; ++i) {
        // In lane 5 neither −0 < 0 nor −0 > 0 holds, so min and max both give b's +0.
        EXPECT_TRUE(same(lo[i], a[i] < b[i] ? a[i] : b[i])) << i;
        EXPECT_TRUE(same(hi[i], a[i] > b[i] ? a[i] : b[i])) << i;
    }
    EXPECT_TRUE(std::isnan(min(Float8(1), Float8(qnan))[0]));
    EXPECT_EQ(min(Float8(qnan), Float8(1))[0], 1);
    // The clamp idiom that keeps NaN: constants first.
    EXPECT_TRUE(std::isnan(min(Float8(1), max(Float8(0), Float8(qnan)))[0]));
}

TEST(Float8Test, FminAndFmaxIgnoreANaNOperand) {
    const Float8 lo = fmin(a, b), hi = fmax(a, b);
    for (int i = 0; i < 8; ++i) {
        if (i == 5) continue;  // ±0: either sign is allowed, as for std::fmin
        EXPECT_TRUE(same(lo[i], std::fmin(a[i], b[i]))) << i;
        EXPECT_TRUE(same(hi[i], std::fmax(a[i], b[i]))) << i;
    }
}

TEST(Float8Test, ComparisonsMasksAndSelect) {
    const Mask8 less = a < b;
    EXPECT_EQ(less.bits(), 0b00000001);
    EXPECT_EQ((a <= b).bits(), 0b00100001);
    EXPECT_EQ((a > b).bits(), 0b11000010);
    EXPECT_EQ((a >= b).bits(), 0b11100010);
    EXPECT_EQ((a == b).bits(), 0b00100000);
    EXPECT_EQ(isNaN(a).bits(), 0b00010100);
    // The complement also sets the NaN lanes 2, 3 and 4, so it differs from a >= b, which is
    // 0b11100010.
    EXPECT_EQ((~less).bits(), 0b11111110);
    EXPECT_EQ(((a > b) ^ (a >= b)).bits(), 0b00100000);
    EXPECT_EQ(((a > b) & (a >= b)).bits(), 0b11000010);
    EXPECT_EQ((less | isNaN(b)).bits(), 0b00011001);
    EXPECT_TRUE(Mask8(true).all());
    EXPECT_FALSE(Mask8(false).any());
    EXPECT_TRUE(less[0]);
    EXPECT_FALSE(less[1]);

    const Float8 picked = select(less, Float8(1), Float8(-1));
    const Float8 flipped = negateWhere(less, Float8(3));
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(picked[i], i == 0 ? 1 : -1);
        EXPECT_EQ(flipped[i], i == 0 ? -3 : 3);
    }
}
