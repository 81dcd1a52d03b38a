#pragma once

#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Point2D;
class Point3D;
class SketchModel;
struct GeometrySnapshot;

// The document's side of dragging a sketch point; the editor keeps the
// drag's state and holds the model's area detection while it runs.
namespace SketchPointDrag {

// A regular point none of whose 3D coordinates is fixed.
bool canDragPoint(const SketchModel& model, const Point2D& point);
// Solves to convergence, records where the point then starts (2D and 3D),
// pins it to the active plane and returns the design's state: what a replay
// of the drag starts from. A background solve in flight is superseded first.
// Nothing for a point that cannot be dragged.
std::shared_ptr<GeometrySnapshot> beginPointDrag(SketchModel& model, const std::shared_ptr<Point2D>& point);
// One pointer move: the point to the sketch position, a solve of at most 10
// iterations that holds it there, and the active plane's 2D refresh.
void movePointDuringDrag(SketchModel& model, const std::shared_ptr<Point2D>& point, const Point2& sketchPosition);
void solveConstraintsDuringDrag(SketchModel& model, const Point3D& point);
// The release: a pinned solve to 1e-6 (a free one when that fails), every
// plane refreshed, one update line with the anchors a replay from the
// snapshot needs, the active plane's areas detected once; then the bodies and
// the diagnostics follow.
void finishPointDrag(SketchModel& model, const std::shared_ptr<Point2D>& point,
                     const GeometrySnapshot* preDragSnapshot);

}  // namespace SketchPointDrag
}  // namespace brenmoor
