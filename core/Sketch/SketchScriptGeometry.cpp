// The command road into the sketch model: the geometry factory makes the
// element, its twin and its storage entry.

#include "Sketch/SketchScriptGeometry.hpp"

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

// The name becomes optional on its way to the factory: "a" arrives as "a", an empty string as no
// name at all. The other create functions here pass their name on as it is, empty or not.
std::shared_ptr<Point2D> SketchScriptGeometry::createScriptPoint2D(double x, double y,
                                                                   const std::shared_ptr<Plane3D>& plane,
                                                                   const std::string& name, int sketchIndex) {
    // An empty name asks for none: the section builders' unnamed spline points.
    return model_.geometryFactory().createPoint2D(
        x, y, plane, name.empty() ? std::nullopt : std::optional(name), sketchIndex);
}

// Both ends must exist before the line that joins them: the factory receives the caller's point
// objects, not coordinates.
std::shared_ptr<Line2D> SketchScriptGeometry::createScriptLine2D(const std::shared_ptr<Point2D>& point1,
                                                                 const std::shared_ptr<Point2D>& point2,
                                                                 const std::shared_ptr<Plane3D>& plane,
                                                                 const std::string& name, int sketchIndex) {
    return model_.geometryFactory().createLine2D(point1, point2, plane, name, sketchIndex);
}

// The centre is a point object, but the radius goes on as a plain number, with no range check at
// this level.
std::shared_ptr<Circle2D> SketchScriptGeometry::createScriptCircle2D(const std::shared_ptr<Point2D>& center,
                                                                     double radius,
                                                                     const std::shared_ptr<Plane3D>& plane,
                                                                     const std::string& name, int sketchIndex) {
    return model_.geometryFactory().createCircle2D(center, radius, plane, name, sketchIndex);
}

// The three points share one type, so their order alone tells the factory which two are the foci.
std::shared_ptr<Ellipse2D> SketchScriptGeometry::createScriptEllipse2D(const std::shared_ptr<Point2D>& focus1,
                                                                       const std::shared_ptr<Point2D>& focus2,
                                                                       const std::shared_ptr<Point2D>& point,
                                                                       const std::shared_ptr<Plane3D>& plane,
                                                                       const std::string& name, int sketchIndex) {
    return model_.geometryFactory().createEllipse2D(focus1, focus2, point, plane, name, sketchIndex);
}

// The points go on in the caller's order, and closing the curve is a separate flag. They may be
// unnamed points from createScriptPoint2D, while the spline's own name is not turned into an
// optional here.
std::shared_ptr<Spline2D> SketchScriptGeometry::createScriptSpline2D(const std::vector<std::shared_ptr<Point2D>>& points,
                                                                     bool closed, const std::shared_ptr<Plane3D>& plane,
                                                                     const std::string& name, int sketchIndex) {
    return model_.geometryFactory().createSpline2D(points, closed, plane, name, sketchIndex);
}

// Centre, start and end leave two arcs possible, and clockwise picks one. Around (0, 0) from (1,
// 0) to (0, 1), with y pointing up, the counterclockwise arc is a quarter turn and the clockwise
// one three quarters. Exchanging start and end without changing the flag therefore describes the
// other arc.
std::shared_ptr<Arc2D> SketchScriptGeometry::createScriptArc2D(const std::shared_ptr<Point2D>& center,
                                                               const std::shared_ptr<Point2D>& startPoint,
                                                               const std::shared_ptr<Point2D>& endPoint, bool clockwise,
                                                               const std::shared_ptr<Plane3D>& plane,
                                                               const std::string& name, int sketchIndex) {
    return model_.geometryFactory().createArc2D(center, startPoint, endPoint, clockwise, plane, name, sketchIndex);
}

}  // namespace brenmoor
