#pragma once

#include <memory>

namespace brenmoor {

class Circle2D;
class Design;
class Element3D;
class Point2D;
class SketchModel;

// Taking back what a drawing gesture made, so that nothing of it stays in
// the sketch or the design.
namespace SketchToolRollback {

// Whether the point has no script name yet: one the gesture made, not one
// the sketch had.
bool isUnnamed(SketchModel& model, const std::shared_ptr<Point2D>& point);
// Removes the 3D element and the constraints on it.
void removeTwin(Design& design, const std::shared_ptr<Element3D>& element);
// Removes the circle's 3D circle and the sphere it was built on, and clears
// the link, so that converting the circle again builds them anew.
void removeCircleTwin(Design& design, Circle2D& circle);
// Takes a point the gesture made out of the active plane with its 3D point
// and pinning, unless sketch geometry still uses it.
void dropMadePoint(SketchModel& model, const std::shared_ptr<Point2D>& point);

}  // namespace SketchToolRollback

}  // namespace brenmoor
