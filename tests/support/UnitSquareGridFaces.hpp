#pragma once

// The faces of a g × g grid of unit squares, detected in a sketch of g + 1
// horizontal and g + 1 vertical lines. Shared by the region tests and the area
// merge benchmark.
#include <memory>
#include <vector>

#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/Elements/Line2D.hpp"

namespace brenmoor::bench {

inline std::vector<DetectedArea> unitSquareGridFaces(int g) {
    AreaDetectionEngine::Elements lines;
    for (int k = 0; k <= g; ++k) {
        lines.push_back(Line2D::create(Point2D::create(0, k), Point2D::create(g, k)));
        lines.push_back(Line2D::create(Point2D::create(k, 0), Point2D::create(k, g)));
    }
    return AreaDetectionEngine().detectAreas(lines, {}, nullptr);
}

}  // namespace brenmoor::bench
