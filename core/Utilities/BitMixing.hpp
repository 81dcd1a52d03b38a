#pragma once

#include <cstddef>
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

// A hash for keys made in order (object ids, script lines): each run of 16
// consecutive values keeps to 16 neighbouring slots of a table, and the runs
// are spread by a full mix (with the salt, for a key of more parts). Tables
// filled in the order the keys were made then touch a few cache lines per
// run instead of one line per key.
inline std::uint64_t mixKeepingRuns(std::uint64_t x, std::uint64_t salt = 0) {
    constexpr unsigned runBits = 4;
    return (mix64((x >> runBits) ^ salt) << runBits) | (x & ((std::uint64_t{1} << runBits) - 1));
}

// A key's hash as the flat tables use it: mixed fully, unless the Hash
// declares `spreadsKeys` (its values are already spread as they should be).
template <class Hash, class Key>
std::size_t tableHash(const Key& key) {
    if constexpr (requires { requires Hash::spreadsKeys; }) {
        return static_cast<std::size_t>(Hash{}(key));
    } else {
        return static_cast<std::size_t>(mix64(Hash{}(key)));
    }
}

}  // namespace brenmoor
