#pragma once

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace brenmoor {

// Converting a double that lies outside an integer type's range (a far
// coordinate divided by a small cell, an infinity, a NaN) is undefined
// behaviour. Every grid cell, bucket index and rounded key made from a
// coordinate goes through these, which clamp in floating point first.
namespace ClampedInteger {

// The value truncated toward zero, as static_cast does, when it fits in T;
// otherwise the end of T's range on its side. A NaN gives 0. Callers floor
// or round first where they need to.
template <std::integral T>
constexpr T from(double value) noexcept {
    using Limits = std::numeric_limits<T>;
    // One past the largest value, a power of two and so exact in a double
    // (the largest value itself may not be).
    constexpr double beyond = 2.0 * static_cast<double>(Limits::max() / 2 + 1);
    constexpr double lowest = static_cast<double>(Limits::min());
    if (value != value) return 0;
    if (value >= beyond) return Limits::max();
    if (value <= lowest) return Limits::min();
    return static_cast<T>(value);
}

// Cell indices stay within this magnitude, so that a neighbour's index (one
// or a few cells on) and the differences of two indices never overflow.
inline constexpr std::int64_t cellIndexLimit = std::int64_t{1} << 61;

// floor(coordinate / cellSize) as an index of a uniform grid. Coordinates
// beyond the limit share the outermost cells, which only adds candidates a
// caller's distance test then rejects; a NaN falls into cell 0.
inline std::int64_t cellIndex(double coordinate, double cellSize) {
    return std::clamp(from<std::int64_t>(std::floor(coordinate / cellSize)), -cellIndexLimit, cellIndexLimit);
}

}  // namespace ClampedInteger

}  // namespace brenmoor
