#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

// Answers DetectedArea::isPointInPolygon for one set of points against many
// polygons: the points are sorted by height once, and each edge of a polygon
// visits only the points whose height lies within the edge's own range, the
// only ones whose crossings it can count. The crossings counted, and so the
// answers, are the same; a point whose height is not finite is inside none.
class EvenOddPointSet {
public:
    explicit EvenOddPointSet(std::vector<Point2> points);

    std::size_t size() const { return points_.size(); }
    // For each point, in the order given, whether the polygon holds it.
    std::vector<bool> insideOf(const std::vector<Point2>& polygon) const;

private:
    // The first point, in height order, at or above the height.
    std::size_t firstAtOrAbove(double y) const;
    std::size_t bucketOf(double y) const;

    std::vector<Point2> points_;
    std::vector<std::uint32_t> byHeight_;  // the points of finite height, lowest first
    std::vector<double> heights_;          // their heights
    double minHeight_ = 0;
    double inverseBucketHeight_ = 0;
    std::vector<std::size_t> bucketStart_;  // per bucket, the first point in it or above
};

}  // namespace brenmoor
