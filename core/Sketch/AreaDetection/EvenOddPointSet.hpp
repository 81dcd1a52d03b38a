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

    // One bit per point, in the order given: bit k % 64 of word k / 64.
    using Parity = std::vector<std::uint64_t>;

    std::size_t size() const { return points_.size(); }
    // For each point, in the order given, whether the polygon holds it.
    std::vector<bool> insideOf(const std::vector<Point2>& polygon) const;
    // Every bit clear.
    Parity clearParity() const { return Parity((points_.size() + 63) / 64, 0); }
    // insideOf as bits.
    Parity parityInside(const std::vector<Point2>& polygon) const;
    static bool isSet(const Parity& parity, std::size_t point) { return (parity[point / 64] >> (point % 64)) & 1; }
    // Flips the bit of each point whose ray the edge from `from` to `to`
    // crosses, as insideOf counts that edge of a polygon that walks it: a
    // polygon's parity is that of its edges flipped one after the other, in
    // any order and any grouping.
    void flipCrossings(const Point2& from, const Point2& to, Parity& parity) const;

private:
    // The first point, in height order, at or above the height.
    std::size_t firstAtOrAbove(double y) const;
    std::size_t bucketOf(double y) const;
    // Calls visit(point) for each point whose ray the edge from b to a crosses.
    template <typename Visit>
    void visitCrossed(const Point2& a, const Point2& b, Visit visit) const;

    std::vector<Point2> points_;
    std::vector<std::uint32_t> byHeight_;  // the points of finite height, lowest first
    std::vector<double> heights_;          // their heights
    double minHeight_ = 0;
    double inverseBucketHeight_ = 0;
    std::vector<std::size_t> bucketStart_;  // per bucket, the first point in it or above
};

}  // namespace brenmoor
