#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Design/Bodies/BoundarySegment.hpp"
#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class CurveIntersectionService;
class Ellipse2D;
class Line2D;
class Spline2D;

// Cuts sketch elements at their split points into boundary segments, in
// order along each element. Vertex keys come from the caller's function; a
// piece whose ends have no key or share one gives no segment. Circle, ellipse
// and arc pieces are halved at their angular middle when the middle has a key
// of its own, so a piece normally becomes two segments.
namespace CurveSplitter {

using VertexKeyFunction = std::function<std::optional<VertexKey>(const Point2&)>;

// parameter along the line: 0 at point1, 1 at point2.
struct LineCut {
    double parameter = 0;
    Point2 point{0, 0};
    bool isTangent = false;
};

struct PointCut {
    Point2 point{0, 0};
    bool isTangent = false;
};

// Cuts that are not finite are left out.
std::vector<BoundarySegment> splitLine(const Line2D& line, const std::vector<LineCut>& cuts,
                                       const VertexKeyFunction& vertexKey, std::optional<ObjectId> sourceElementID);
// Needs at least two cuts that stay apart by 0.001 rad, across 0 too.
std::vector<BoundarySegment> splitCircle(const Circle2D& circle, const std::vector<PointCut>& cuts,
                                         const VertexKeyFunction& vertexKey, std::optional<ObjectId> sourceElementID);
// As a circle, in the eccentric angle.
std::vector<BoundarySegment> splitEllipse(const Ellipse2D& ellipse, const std::vector<PointCut>& cuts,
                                          const CurveIntersectionService& intersectionService,
                                          const VertexKeyFunction& vertexKey, std::optional<ObjectId> sourceElementID);
// From startPoint to endPoint in the arc's direction; cuts within 0.001 rad of
// an end snap to it, cuts farther off the arc are dropped.
std::vector<BoundarySegment> splitArc(const Arc2D& arc, const std::vector<PointCut>& cuts,
                                      const VertexKeyFunction& vertexKey, std::optional<ObjectId> sourceElementID);
// Cuts are global spline parameters; each piece gives one cubic Bézier per
// spline segment it touches.
std::vector<BoundarySegment> splitSpline(const Spline2D& spline, const std::vector<double>& parameters,
                                         const VertexKeyFunction& vertexKey, std::optional<ObjectId> sourceElementID);

}  // namespace CurveSplitter

}  // namespace brenmoor
