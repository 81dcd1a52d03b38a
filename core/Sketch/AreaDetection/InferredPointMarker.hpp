#pragma once

#include "Platform/Path2D.hpp"

namespace brenmoor {

enum class InferredPointSymbol { intersection, midpoint };

// A point the sketch view marks as a snapping hint although no point element
// stands there, in plane coordinates.
struct InferredPointMarker {
    Point2 point{0, 0};
    InferredPointSymbol symbol = InferredPointSymbol::intersection;

    friend bool operator==(const InferredPointMarker& a, const InferredPointMarker& b) {
        return a.point == b.point && a.symbol == b.symbol;
    }
};

}  // namespace brenmoor
