#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/NearPointGrid.hpp"

namespace brenmoor {

class Point2D;

// The sketch point nearest a position within a tolerance, found through a
// grid of the points instead of a scan of them all: area refresh asks once
// per inferred crossing, and an outline of tens of thousands of lines has as
// many. The grid is made on the first question, for its tolerance, from the
// positions the points have then (again when the tolerance or the list
// changes): the points must stand still while the index is asked.
class NearestPointIndex {
public:
    // Of the points within the tolerance (at most that far), the nearest;
    // of several equally near, the first in the list. None for a tolerance
    // that is not positive.
    std::shared_ptr<Point2D> nearestWithin(const std::vector<std::shared_ptr<Point2D>>& points, const Point2& position,
                                           double tolerance);

private:
    void index(const std::vector<std::shared_ptr<Point2D>>& points, double tolerance);

    const std::vector<std::shared_ptr<Point2D>>* indexed_ = nullptr;
    std::size_t indexedCount_ = 0;
    double tolerance_ = 0;
    std::optional<NearPointGrid> grid_;
};

}  // namespace brenmoor
