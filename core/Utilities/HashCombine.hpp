#pragma once

#include <cstddef>
#include <functional>

namespace brenmoor {

// Feeds one more value into a hash, so that a key hashes its fields in a
// stated order: seed = 0, then hashCombine(seed, field) for each field.
template <typename T>
void hashCombine(std::size_t& seed, const T& value) {
    seed ^= std::hash<T>{}(value) + 0x9E3779B97F4A7C15ull + (seed << 6) + (seed >> 2);
}

}  // namespace brenmoor
