/*
 * Files the edges of one polygon by horizontal slab so that a point query reads a single slab's
 * edges and flips a flag at each crossing. The constructor builds the table in two passes,
 * counting and then filling; contains maps the point's height to a slab with the same function.
 */
#include "Sketch/AreaDetection/EvenOddPolygonIndex.hpp"

#include <algorithm>
#include <cmath>

#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/RayCrossing.hpp"

namespace brenmoor {

// Only a reference to the polygon is kept, so it must outlive the index and stay unchanged. Each
// early return leaves plain_ set, and contains then tests every edge.
EvenOddPolygonIndex::EvenOddPolygonIndex(const std::vector<Point2>& polygon) : polygon_(polygon) {
    const std::size_t n = polygon.size();
    if (n < 16) return;
    double minY = polygon[0].y(), maxY = minY;
    for (const auto& p : polygon) {
        if (!p.allFinite()) return;
        minY = std::min(minY, p.y());
        maxY = std::max(maxY, p.y());
    }
    if (!(maxY > minY)) return;
    minY_ = minY;
    slabCount_ = std::clamp<std::size_t>(n / 2, 1, 4096);
    inverseSlabHeight_ = static_cast<double>(slabCount_) / (maxY - minY);
    if (!(inverseSlabHeight_ > 0) || !std::isfinite(inverseSlabHeight_)) return;
    // Counting sort of the edges by every slab their height range meets; the
    // ranges are worked out once.
    std::vector<std::pair<std::size_t, std::size_t>> ranges(n);
    // Counts sit one place further on, so the running sum turns them into starts: slabs of 2, 3
    // and 1 edges give 0, 2, 5, 6.
    std::vector<std::size_t> counts(slabCount_ + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const double a = polygon[i].y(), b = polygon[i == 0 ? n - 1 : i - 1].y();
        ranges[i] = {slabOf(std::min(a, b)), slabOf(std::max(a, b))};
        for (std::size_t s = ranges[i].first; s <= ranges[i].second; ++s) ++counts[s + 1];
    }
    for (std::size_t s = 0; s < slabCount_; ++s) counts[s + 1] += counts[s];
    edges_.resize(counts.back());
    // Copied before the fill below, which moves each entry of counts on to the end of its slab.
    slabStart_ = counts;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t s = ranges[i].first; s <= ranges[i].second; ++s) edges_[counts[s]++] = i;
    }
    plain_ = false;
}

std::size_t EvenOddPolygonIndex::slabOf(double y) const {
    // Monotonic in y, and the same function files the edges and finds a
    // point's slab.
    const double slab = (y - minY_) * inverseSlabHeight_;
    if (!(slab > 0)) return 0;
    if (slab >= static_cast<double>(slabCount_ - 1)) return slabCount_ - 1;
    return static_cast<std::size_t>(slab);
}

bool EvenOddPolygonIndex::contains(const Point2& point) const {
    if (plain_) return DetectedArea::isPointInPolygon(point, polygon_);
    // A height that is not finite has no meaningful slab, so the full test decides.
    if (!std::isfinite(point.y())) return DetectedArea::isPointInPolygon(point, polygon_);
    const std::size_t n = polygon_.size();
    const std::size_t slab = slabOf(point.y());
    bool inside = false;
    for (std::size_t k = slabStart_[slab]; k < slabStart_[slab + 1]; ++k) {
        const std::size_t i = edges_[k];
        if (rayCrossesEdge(point, polygon_[i], polygon_[i == 0 ? n - 1 : i - 1])) inside = !inside;
    }
    return inside;
}

}  // namespace brenmoor
