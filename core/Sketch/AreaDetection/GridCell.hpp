#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace brenmoor {

// Below this a double resolves a cell index to an eighth of a cell, so a
// difference under half a cell never reaches two cells; far inside 64 bits.
inline constexpr double kMaxCellIndex = 1e15;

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
        return static_cast<std::size_t>(static_cast<std::uint64_t>(c.x) * 0x9E3779B97F4A7C15ull ^
                                        static_cast<std::uint64_t>(c.y) * 0xC2B2AE3D27D4EB4Full);
    }
};
