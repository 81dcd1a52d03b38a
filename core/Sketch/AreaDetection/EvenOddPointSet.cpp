/*
 * Sorts a fixed set of points by height once, then tells for each polygon which points it holds by
 * flipping one flag per crossed edge. Each edge looks up the first point at its lower end through
 * the bucket table and walks up the sorted heights to its upper end. The flags are indexed by the
 * points' given order, not by height.
 */
#include "Sketch/AreaDetection/EvenOddPointSet.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "Sketch/AreaDetection/RayCrossing.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

EvenOddPointSet::EvenOddPointSet(std::vector<Point2> points) : points_(std::move(points)) {
    // Indices are kept in 32 bits, so the count has to fit them.
    BRENMOOR_CHECK(points_.size() < std::numeric_limits<std::uint32_t>::max(), "too many points to sort");
    for (std::size_t i = 0; i < points_.size(); ++i) {
        if (std::isfinite(points_[i].y())) byHeight_.push_back(static_cast<std::uint32_t>(i));
    }
    std::sort(byHeight_.begin(), byHeight_.end(),
              [&](std::uint32_t a, std::uint32_t b) { return points_[a].y() < points_[b].y(); });
    heights_.reserve(byHeight_.size());
    for (std::uint32_t i : byHeight_) heights_.push_back(points_[i].y());
    // With no height range to divide, bucketStart_ stays empty and firstAtOrAbove falls back to a
    // binary search.
    if (heights_.size() < 2 || !(heights_.back() > heights_.front())) return;
    // Buckets of equal height find the first point at a height without a
    // search; the bucket of a height grows with it, so none is skipped.
    const std::size_t buckets = 2 * heights_.size();
    minHeight_ = heights_.front();
    inverseBucketHeight_ = static_cast<double>(buckets) / (heights_.back() - heights_.front());
    if (!std::isfinite(inverseBucketHeight_)) {
        inverseBucketHeight_ = 0;
        return;
    }
    bucketStart_.assign(buckets + 1, heights_.size());
    // Walks downwards so that the lowest point of a bucket is written last and stays.
    for (std::size_t k = heights_.size(); k-- > 0;) bucketStart_[bucketOf(heights_[k])] = k;
    // Empty buckets take the start of the next one. Heights 0, 1, 2 and 10 make 8 buckets and fall
    // into 0, 0, 1 and 7; buckets 2 to 6 then all start at index 3.
    for (std::size_t b = buckets; b-- > 0;) bucketStart_[b] = std::min(bucketStart_[b], bucketStart_[b + 1]);
}

// Needs a filled bucketStart_. Heights below the range, or not a number, go to the first bucket
// and heights above it to the last.
std::size_t EvenOddPointSet::bucketOf(double y) const {
    const double bucket = (y - minHeight_) * inverseBucketHeight_;
    const std::size_t last = bucketStart_.size() - 2;
    if (!(bucket > 0)) return 0;
    if (bucket >= static_cast<double>(last)) return last;
    return static_cast<std::size_t>(bucket);
}

std::size_t EvenOddPointSet::firstAtOrAbove(double y) const {
    if (bucketStart_.empty())
        return static_cast<std::size_t>(std::lower_bound(heights_.begin(), heights_.end(), y) - heights_.begin());
    // The bucket may begin with points below y, so the walk steps over those.
    std::size_t k = bucketStart_[bucketOf(y)];
    while (k < heights_.size() && heights_[k] < y) ++k;
    return k;
}

template <typename Visit>
void EvenOddPointSet::visitCrossed(const Point2& a, const Point2& b, Visit visit) const {
    // Only a point at a height in [low, high) can see the edge cross its ray;
    // an edge whose height is not a number crosses none.
    const double low = std::min(a.y(), b.y()), high = std::max(a.y(), b.y());
    if (!(low < high)) return;
    for (std::size_t k = firstAtOrAbove(low); k < heights_.size() && heights_[k] < high; ++k) {
        const std::uint32_t point = byHeight_[k];
        if (rayCrossesEdge(points_[point], a, b)) visit(point);
    }
}

std::vector<bool> EvenOddPointSet::insideOf(const std::vector<Point2>& polygon) const {
    std::vector<bool> inside(points_.size(), false);
    if (polygon.size() < 3) return inside;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        visitCrossed(polygon[i], polygon[j], [&](std::uint32_t point) { inside[point] = !inside[point]; });
    }
    return inside;
}

EvenOddPointSet::Parity EvenOddPointSet::parityInside(const std::vector<Point2>& polygon) const {
    Parity parity = clearParity();
    if (polygon.size() < 3) return parity;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++)
        flipCrossings(polygon[j], polygon[i], parity);
    return parity;
}

void EvenOddPointSet::flipCrossings(const Point2& from, const Point2& to, Parity& parity) const {
    BRENMOOR_CHECK(parity.size() * 64 >= points_.size(), "a parity of another point set");
    // The edge is passed end first, as insideOf passes it, so both put the same question to
    // rayCrossesEdge.
    visitCrossed(to, from, [&](std::uint32_t point) { parity[point / 64] ^= std::uint64_t{1} << (point % 64); });
}

}  // namespace brenmoor
