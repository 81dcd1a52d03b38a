#pragma once

#include <cmath>
#include <limits>

#include "Design/Fields/Float8.hpp"

namespace brenmoor {

// What an empty leaf gives everywhere: farther out than any point can be.
inline constexpr float greatestFloat = std::numeric_limits<float>::max();

// π rounded toward zero in single precision, as every angle of the fields uses.
inline constexpr float singlePi = 3.1415925f;

// √2·0.5 in single precision.
inline constexpr float halfRootTwo = 0.70710677f;

// One-lane twins of Float8's operations, so a formula written once as a
// template over float and Float8 gives the same results in both forms:
// min and max compare and select (the second operand wins when either is
// NaN), as Float8's lanes do.
namespace lane {

inline float pickMin(float a, float b) { return a < b ? a : b; }
inline float pickMax(float a, float b) { return a > b ? a : b; }
inline Float8 pickMin(Float8 a, Float8 b) { return min(a, b); }
inline Float8 pickMax(Float8 a, Float8 b) { return max(a, b); }
inline float pickSqrt(float a) { return std::sqrt(a); }
inline Float8 pickSqrt(Float8 a) { return sqrt(a); }
inline float pickAbs(float a) { return std::fabs(a); }
inline Float8 pickAbs(Float8 a) { return abs(a); }
inline float choose(bool condition, float whenTrue, float whenFalse) { return condition ? whenTrue : whenFalse; }
inline Float8 choose(Mask8 condition, Float8 whenTrue, Float8 whenFalse) {
    return select(condition, whenTrue, whenFalse);
}

}  // namespace lane

}  // namespace brenmoor
