#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace brenmoor {

// Every quantised key (of a candidate region, of a traced polygon) rounds
// through this one function, so that a value that cannot be keyed gives the
// same sentinel everywhere instead of undefined behaviour.
namespace QuantizedKey {

// The key of a value that is not finite or whose scaled value leaves the
// 64-bit range.
inline constexpr std::int64_t unkeyable = std::numeric_limits<std::int64_t>::min();

// value × scale to the nearest integer, halves away from zero.
inline std::int64_t quantized(double value, double scale) {
    const double scaled = std::round(value * scale);
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(scaled) || scaled >= limit || scaled <= -limit) return unkeyable;
    return static_cast<std::int64_t>(scaled);
}

}  // namespace QuantizedKey

}  // namespace brenmoor
