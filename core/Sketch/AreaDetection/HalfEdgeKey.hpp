#pragma once

#include "Design/Bodies/VertexKey.hpp"

namespace brenmoor {

// A directed edge of the planar graph: (a, b) and (b, a) are different keys.
struct HalfEdgeKey {
    VertexKey from;
    VertexKey to;

    friend bool operator==(const HalfEdgeKey&, const HalfEdgeKey&) = default;
};

}  // namespace brenmoor

template <>
struct std::hash<brenmoor::HalfEdgeKey> {
    std::size_t operator()(const brenmoor::HalfEdgeKey& k) const noexcept {
        // Feeds from.x, from.y, to.x, to.y in this order, each through a full
        // 64-bit mix: keys are grid coordinates that differ in few bits.
        std::uint64_t h = 0x9E3779B97F4A7C15ull;
        for (std::int64_t v : {k.from.x, k.from.y, k.to.x, k.to.y}) {
            h = brenmoor::mix64(h ^ static_cast<std::uint64_t>(v));
        }
        return static_cast<std::size_t>(h);
    }
};
