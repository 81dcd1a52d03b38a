/*
 * Reverses a boundary piece by swapping its end data and whatever its curve stores in order, so
 * the same points are traced backwards.
 */
#include "Design/Bodies/BoundarySegment.hpp"

#include <type_traits>
#include <utility>

namespace brenmoor {

BoundarySegment BoundarySegment::reversed() const {
    BoundarySegment r = *this;
    std::swap(r.fromVertex, r.toVertex);
    std::swap(r.fromPoint, r.toPoint);
    std::swap(r.fromIsTangentVertex, r.toIsTangentVertex);
    std::visit(
        [](auto& k) {
            using K = std::decay_t<decltype(k)>;
            // An arc from 0 to 1 rad counter-clockwise becomes one from 1 to 0 clockwise; a line
            // stores nothing to swap.
            if constexpr (std::is_same_v<K, BoundaryCircleArc> || std::is_same_v<K, BoundaryEllipseArc>) {
                std::swap(k.startAngle, k.endAngle);
                k.clockwise = !k.clockwise;
            } else if constexpr (std::is_same_v<K, BoundaryCubicBezier>) {
                std::swap(k.control1, k.control2);
            }
        },
        r.kind);
    return r;
}

}  // namespace brenmoor
