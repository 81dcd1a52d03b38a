/*
 * Answers the controllers' questions by turning screen points into sketch positions and asking the
 * hit testing. It stores no results, so every answer follows the transform at the time of the
 * call.
 */
#include "SketchView/Tools/SketchToolContext.hpp"

#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"

namespace brenmoor {

double SketchToolContext::scale() const { return transform.scale(); }

Point2 SketchToolContext::sketch(const Point2& screen) const { return transform.applyScreenToSketch(screen); }

Point2 SketchToolContext::sketchSnapped(const Point2& screen) const {
    return transform.applyScreenToSketchSnapped(screen);
}

// Searches from the unrounded position, and passes the scale because the reach is set in screen
// points.
std::shared_ptr<Point2D> SketchToolContext::findNearbyPoint(const Point2& screen) const {
    return hitTesting.findNearbyPoint(sketch(screen), scale());
}

std::shared_ptr<Point2D> SketchToolContext::pickPoint(const Point2& screen) const {
    return hitTesting.pickPoint(sketch(screen), scale());
}

bool SketchToolContext::isPlanePoint(const std::shared_ptr<Point2D>& point) const {
    return hitTesting.isPlanePoint(point);
}

}  // namespace brenmoor
