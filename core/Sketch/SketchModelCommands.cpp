/*
 * Creates the points and lines a script asks for by passing the request on to the geometry
 * factory, together with its plane and sketch index.
 */
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor {

std::shared_ptr<Point2D> SketchModel::createScriptPoint2D(double x, double y, const std::shared_ptr<Plane3D>& plane,
                                                          const std::string& name, int sketchIndex) {
    // An empty name asks for none: the section builders' unnamed spline points.
    return geometryFactory().createPoint2D(x, y, plane, name.empty() ? std::nullopt : std::optional(name), sketchIndex);
}

// The name reaches the factory as given, even when empty; the point version above turns an empty
// one into nullopt first.
std::shared_ptr<Line2D> SketchModel::createScriptLine2D(const std::shared_ptr<Point2D>& point1,
                                                        const std::shared_ptr<Point2D>& point2,
                                                        const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                        int sketchIndex) {
    return geometryFactory().createLine2D(point1, point2, plane, name, sketchIndex);
}

}  // namespace brenmoor
