#pragma once

#include <memory>

namespace brenmoor {

class Arc2D;
class Circle2D;
class Ellipse2D;
class Line2D;
class Point2D;
class PointLineCoincidentConstraint;
class PointOnCircleConstraint;
class PointOnEllipseConstraint;
class SketchModel;

// Ties a sketch point to a line or a curve of the active plane, at most once
// per point and curve, for the drawing tools and snapped points. Each call
// pins the point to the plane and gives the curve its 3D twin first. The
// script line ("cad.pointoncircle(point=…", …) is written while the model
// logs edits and, except for arcs, only when the caller asks for it; when
// the names cannot be had, the failure is recorded on the logger, logged as
// "While handling point-on-circle logging: …" (or its sibling) and no
// constraint is added.
namespace SketchPointConstraints {

// The same object, the same Point3D, or two Point3Ds on the same three
// variables.
bool pointsRepresentSameGeometry(const Point2D& first, const Point2D& second);
// Nothing at all, not even pinning, for an end point of the line.
std::shared_ptr<PointLineCoincidentConstraint> ensurePointLineCoincidentConstraint(
    SketchModel& model, const std::shared_ptr<Point2D>& point, const std::shared_ptr<Line2D>& line,
    bool shouldLogAuxiliaryCommand);
std::shared_ptr<PointOnCircleConstraint> ensurePointOnCircleConstraint(SketchModel& model,
                                                                       const std::shared_ptr<Point2D>& point,
                                                                       const std::shared_ptr<Circle2D>& circle,
                                                                       bool shouldLogAuxiliaryCommand);
std::shared_ptr<PointOnEllipseConstraint> ensurePointOnEllipseConstraint(SketchModel& model,
                                                                         const std::shared_ptr<Point2D>& point,
                                                                         const std::shared_ptr<Ellipse2D>& ellipse,
                                                                         bool shouldLogAuxiliaryCommand);
// A point-on-circle constraint on the arc's circle; its line is written
// whenever the model logs edits.
void ensurePointOnArc(SketchModel& model, const std::shared_ptr<Point2D>& point, const std::shared_ptr<Arc2D>& arc);

}  // namespace SketchPointConstraints

}  // namespace brenmoor
