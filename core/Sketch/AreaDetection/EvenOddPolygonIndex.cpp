#include "Sketch/AreaDetection/EvenOddPolygonIndex.hpp"

#include <algorithm>
#include <cmath>

#include "Sketch/AreaDetection/DetectedArea.hpp"
#include "Sketch/AreaDetection/RayCrossing.hpp"

namespace brenmoor {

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
    slabHeight_ = (maxY - minY) / static_cast<double>(slabCount_);
    if (!(slabHeight_ > 0)) return;
    // Counting sort of the edges by every slab their height range meets.
    std::vector<std::size_t> counts(slabCount_ + 1, 0);
    auto range = [&](std::size_t i) {
        const double a = polygon[i].y(), b = polygon[i == 0 ? n - 1 : i - 1].y();
        return std::make_pair(slabOf(std::min(a, b)), slabOf(std::max(a, b)));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto [first, last] = range(i);
        for (std::size_t s = first; s <= last; ++s) ++counts[s + 1];
    }
    for (std::size_t s = 0; s < slabCount_; ++s) counts[s + 1] += counts[s];
    slabStart_ = counts;
    edges_.resize(counts.back());
    for (std::size_t i = 0; i < n; ++i) {
        const auto [first, last] = range(i);
        for (std::size_t s = first; s <= last; ++s) edges_[counts[s]++] = i;
    }
    plain_ = false;
}

std::size_t EvenOddPolygonIndex::slabOf(double y) const {
    const double slab = std::floor((y - minY_) / slabHeight_);
    if (!(slab > 0)) return 0;
    return std::min(static_cast<std::size_t>(slab), slabCount_ - 1);
}

bool EvenOddPolygonIndex::contains(const Point2& point) const {
    if (plain_) return DetectedArea::isPointInPolygon(point, polygon_);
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
