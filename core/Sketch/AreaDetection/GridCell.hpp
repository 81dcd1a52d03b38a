#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "Utilities/BitMixing.hpp"

namespace brenmoor {

// One square cell of a uniform hash grid, by its integer indices.
struct GridCell {
    std::int64_t x = 0;
    std::int64_t y = 0;

    friend bool operator==(const GridCell&, const GridCell&) = default;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::GridCell> {
    std::size_t operator()(const brenmoor::GridCell& c) const noexcept {
        // Neighbouring cells differ in few low bits; tables probed by the low
        // bits of the hash need them spread.
        return static_cast<std::size_t>(
            brenmoor::mix64(brenmoor::mix64(static_cast<std::uint64_t>(c.x)) ^ static_cast<std::uint64_t>(c.y)));
    }
};
