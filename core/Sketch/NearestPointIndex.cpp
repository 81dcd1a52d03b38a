/*
 * Answers nearest-point queries from a grid that nearestWithin builds when needed and reuses while
 * the list's address, its size and the tolerance stay the same.
 */
#include "Sketch/NearestPointIndex.hpp"

#include <limits>

#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

std::shared_ptr<Point2D> NearestPointIndex::nearestWithin(const std::vector<std::shared_ptr<Point2D>>& points,
                                                          const Point2& position, double tolerance) {
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(tolerance > 0)) return nullptr;
    if (!grid_ || indexed_ != &points || indexedCount_ != points.size() || tolerance_ != tolerance)
        index(points, tolerance);
    // Candidates come cell by cell: the lowest position among the nearest
    // keeps the scan's choice.
    std::size_t nearest = points.size();
    double best = std::numeric_limits<double>::infinity();
    grid_->forEachCandidate(position, [&](std::size_t i) {
        const double distance = (points[i]->p - position).norm();
        // If points 7 and 3 both lie at distance 0.5, point 3 wins whichever is visited first.
        if (distance <= tolerance && (distance < best || (distance == best && i < nearest))) {
            best = distance;
            nearest = i;
        }
    });
    return nearest < points.size() ? points[nearest] : nullptr;
}

// Records the keys that nearestWithin compares, along with the new grid.
void NearestPointIndex::index(const std::vector<std::shared_ptr<Point2D>>& points, double tolerance) {
    grid_.emplace(tolerance);
    grid_->reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) grid_->insert(i, points[i]->p);
    indexed_ = &points;
    indexedCount_ = points.size();
    tolerance_ = tolerance;
}

}  // namespace brenmoor
