#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <Eigen/Core>

#include "Utilities/BitMixing.hpp"

namespace brenmoor {

// Identity of a planar-graph vertex: the point quantised to a 1e-4 grid
// (coordinates times 10000, rounded half away from zero).
struct VertexKey {
    std::int64_t x = 0;
    std::int64_t y = 0;

    // Beyond this a coordinate has no key. A double still resolves the grid
    // there, and a key plus the small biases of the planar graph stays far
    // inside 64 bits.
    static constexpr double coordinateLimit = 1e11;

    // The key of a point, or none when a coordinate is not finite or beyond
    // coordinateLimit in magnitude.
    static std::optional<VertexKey> from(const Eigen::Vector2d& point);

    // "VertexKey(x: X, y: Y)"
    std::string description() const;

    friend bool operator==(const VertexKey&, const VertexKey&) = default;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::VertexKey> {
    std::size_t operator()(const brenmoor::VertexKey& k) const noexcept {
        // Grid keys differ in few low bits, and hash tables bucket by the low
        // bits of the hash: both coordinates go through a full 64-bit mix.
        const std::uint64_t h =
            brenmoor::mix64(brenmoor::mix64(static_cast<std::uint64_t>(k.x)) ^ static_cast<std::uint64_t>(k.y));
        return static_cast<std::size_t>(h);
    }
};
