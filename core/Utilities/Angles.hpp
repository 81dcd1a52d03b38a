#pragma once

#include <numbers>

namespace brenmoor {

// One full turn in radians.
inline constexpr double kTwoPi = 2 * std::numbers::pi;

}  // namespace brenmoor
