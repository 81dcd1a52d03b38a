#pragma once

#include <array>
#include <optional>

#include "Platform/Path2D.hpp"

namespace brenmoor {

// Pure plane geometry of the drawing tools: picked points into a shape.
namespace SketchToolGeometry {

struct CircleThroughPoints {
    Point2 center{0, 0};
    double radius = 0;
};

struct EllipseFromPoints {
    Point2 focus1{0, 0};
    Point2 focus2{0, 0};
    Point2 pointOnEllipse{0, 0};
};

// The circle through three points; none when they are (nearly) collinear.
std::optional<CircleThroughPoints> circumscribedCircle(const Point2& a, const Point2& b, const Point2& c);
// An ellipse shaped by the spread of the first three points (a moment
// estimate, not a fit through them) and sized by the fourth's distance from
// their centroid. The point on the ellipse ends its minor axis.
EllipseFromPoints computeEllipseFrom4Points(const Point2& p1, const Point2& p2, const Point2& p3, const Point2& p4);
// The corner and its turns by +90°, 180° and −90° about the centre: a square
// with the given corner.
std::array<Point2, 4> computeCenterRectCorners(const Point2& center, const Point2& corner);

}  // namespace SketchToolGeometry

}  // namespace brenmoor
