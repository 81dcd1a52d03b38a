#pragma once

#include <cstddef>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

// Answers DetectedArea::isPointInPolygon for many points against one polygon
// without visiting every edge: edges are filed in horizontal slabs by their
// height range, and a point tests only the edges of its slab. An edge counts
// only when the point's height lies within its range, and the slab of a height
// grows with it, so the crossings counted, and the answer, are the same.
class EvenOddPolygonIndex {
public:
    explicit EvenOddPolygonIndex(const std::vector<Point2>& polygon);

    bool contains(const Point2& point) const;

private:
    std::size_t slabOf(double y) const;

    const std::vector<Point2>& polygon_;
    bool plain_ = true;  // too small, or not finite: every edge is tested
    double minY_ = 0;
    double inverseSlabHeight_ = 0;
    std::size_t slabCount_ = 0;
    std::vector<std::size_t> slabStart_;  // slabCount_ + 1 offsets into edges_
    std::vector<std::size_t> edges_;      // index i: the edge from vertex i to the previous one
};

}  // namespace brenmoor
