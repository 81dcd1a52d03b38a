#pragma once

#include "Platform/Path2D.hpp"

namespace brenmoor {

// Whether the edge between a and b crosses the ray from p towards +x, as the
// even–odd rule counts crossings: the edge spans p's height half-open, and
// meets that height right of p.
inline bool rayCrossesEdge(const Point2& p, const Point2& a, const Point2& b) {
    return (p.y() < a.y()) != (p.y() < b.y()) && p.x() < a.x() + (p.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
}

}  // namespace brenmoor
