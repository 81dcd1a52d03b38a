#pragma once

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Area2DAdapter;
class Ellipse2D;
class Spline2D;

// Whether a point in plane coordinates lies near a curve or inside an area,
// for the sketch model's hit test. Tolerances are plane distances. Has no
// state; the spline test may fill the spline's segment cache.
struct SketchHitTestGeometryService {
    // The ellipse's implicit equation, scaled to a distance by its larger
    // semi-axis; a degenerate ellipse (b = 0) is never near.
    bool isPointNearEllipse(const Point2& point, const Ellipse2D& ellipse, double tolerance) const;
    // The nearest of eleven samples per cubic piece; a spline without pieces
    // is never near.
    bool isPointNearSpline(const Point2& point, const Spline2D& spline, double tolerance) const;
    // To the nearest point of the segment; a zero-length segment measures to
    // its start.
    double distanceFromPointToLineSegment(const Point2& point, const Point2& lineStart, const Point2& lineEnd) const;
    // Within the tolerance of the arc's circle and within its sweep.
    bool isPointNearArc(const Point2& point, const Arc2D& arc, double tolerance) const;
    bool isPointInArea(const Point2& point, const Area2DAdapter& area) const;
};

}  // namespace brenmoor
