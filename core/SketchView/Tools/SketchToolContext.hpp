#pragma once

#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Point2D;
class SketchArcTool;
class SketchCircleTools;
class SketchEllipseTools;
class SketchHitTesting;
class Transform;

// What the drawing tools' controllers work with: the editor's view transform,
// read at every event, and the model side of the tools, with the pointer's
// screen points turned into the sketch positions those take. The owner keeps
// all of them alive while gestures built over the context live.
struct SketchToolContext {
    const Transform& transform;
    SketchHitTesting& hitTesting;
    SketchCircleTools& circles;
    SketchEllipseTools& ellipses;
    SketchArcTool& arcs;

    double scale() const;
    Point2 sketch(const Point2& screen) const;
    // Rounded to 0.01: where the pointer puts a new point.
    Point2 sketchSnapped(const Point2& screen) const;
    // An existing point within 12 screen points, else none.
    std::shared_ptr<Point2D> findNearbyPoint(const Point2& screen) const;
    // That point, else a temporary one in none of the plane's lists.
    std::shared_ptr<Point2D> pickPoint(const Point2& screen) const;
    // Whether this very point is one of the active plane's points.
    bool isPlanePoint(const std::shared_ptr<Point2D>& point) const;
};

}  // namespace brenmoor
