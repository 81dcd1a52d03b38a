#pragma once

#include <cstdint>

namespace brenmoor {

// The SplitMix64 finalizer: every input bit reaches every output bit, so a
// running hash state mixed through it stays well spread.
inline std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

}  // namespace brenmoor
