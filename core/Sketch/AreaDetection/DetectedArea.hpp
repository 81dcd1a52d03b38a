#pragma once

#include <optional>
#include <set>
#include <vector>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Platform/Path2D.hpp"
#include "Utilities/ObjectId.hpp"
#include "Utilities/Uuid.hpp"

namespace brenmoor {

// One closed area of a sketch plane as detection finds it: the outline as a
// polygon and as exact curve pieces, the holes cut out of it, its measures
// and the elements that bound it. Only the three hole lists change after the
// area is built; they are parallel (entry i of each describes hole i).
struct DetectedArea {
    // The kinds of boundary pieces; arcs count as circle.
    enum class ElementType { line, circle, ellipse, spline };

    Uuid id;
    // In the traced orientation, without a repeated closing point; curved
    // pieces flattened.
    std::vector<Point2> boundary;
    std::optional<std::vector<BoundarySegment>> curvedBoundary;
    // The absolute polygon area of the boundary.
    double area = 0;
    Point2 centroid{0, 0};
    std::set<ElementType> elementTypes;
    Rect2 boundingRect;
    std::set<ObjectId> boundaryElementIDs;
    std::optional<std::vector<std::vector<Point2>>> holes;
    std::optional<std::vector<std::vector<BoundarySegment>>> curvedHoles;
    std::optional<std::vector<std::set<ObjectId>>> holeElementIDs;

    // Inside the bounding rectangle (maximum edges out), the outline and none
    // of the holes.
    bool contains(const Point2& point) const;
    // The outline's elements, every hole's elements and the source of every
    // curved hole piece that names one.
    std::set<ObjectId> allBoundaryAndHoleElementIDs() const;
    // The even–odd crossing test; false below three points. A point exactly
    // on an edge may fall either way.
    static bool isPointInPolygon(const Point2& point, const std::vector<Point2>& polygon);
};

}  // namespace brenmoor
