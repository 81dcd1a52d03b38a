#pragma once

#include <limits>

namespace brenmoor {

// Single-precision constants every field uses alike, so leaves and boolean
// nodes round the same way.

// The distance reported where no surface is near.
inline constexpr float greatestFloat = std::numeric_limits<float>::max();
// π rounded toward zero in single precision, as every angle of the fields uses.
inline constexpr float singlePi = 3.1415925f;
// √2·0.5 in single precision.
inline constexpr float halfRootTwo = 0.70710677f;

}  // namespace brenmoor
