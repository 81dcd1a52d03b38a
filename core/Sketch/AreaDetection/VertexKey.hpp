#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <Eigen/Core>

namespace brenmoor {

// Identity of a planar-graph vertex: the point quantised to a 1e-4 grid
// (coordinates times 10000, rounded half away from zero). Coordinates must be
// finite and small enough for the products to fit 64 bits.
struct VertexKey {
    std::int64_t x = 0;
    std::int64_t y = 0;

    static VertexKey from(const Eigen::Vector2d& point);

    // "VertexKey(x: X, y: Y)"
    std::string description() const;

    friend bool operator==(const VertexKey&, const VertexKey&) = default;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::VertexKey> {
    std::size_t operator()(const brenmoor::VertexKey& k) const noexcept {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(k.y) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};
