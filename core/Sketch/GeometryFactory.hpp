#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Elements/PlaneFrameMemo.hpp"

namespace brenmoor {

class Design;
class Plane3D;
class Element2D;
class Element3D;
class Point2D;
class Line2D;
class Circle2D;
class Ellipse2D;
class Spline2D;
class Arc2D;
class SketchModel;
class SketchStore;
class ObjectPropertyMapper;

// The one place that puts a sketch element onto a plane with everything that
// belongs to it: the element in plane coordinates, its 3D twin with new
// variables, the PointOnPlane that keeps a point on its plane, its entry in
// the sketch model's storage, its script name and its variables' entries in
// the property mapper. Each sketch model owns one; main thread only.
class GeometryFactory {
public:
    GeometryFactory(std::shared_ptr<Design> design, std::weak_ptr<SketchModel> sketchModel);

    // A name is given by script replay; without one, interactive use names
    // the element automatically. No index means the active plane. An index
    // that names no sketch of the sketch model is refused: nothing is built,
    // named or added to the design, and the result is null.
    std::shared_ptr<Point2D> createPoint2D(double x, double y, const std::shared_ptr<Plane3D>& plane,
                                           const std::optional<std::string>& variableName = std::nullopt,
                                           std::optional<int> sketchIndex = std::nullopt);
    std::shared_ptr<Line2D> createLine2D(const std::shared_ptr<Point2D>& point1, const std::shared_ptr<Point2D>& point2,
                                         const std::shared_ptr<Plane3D>& plane,
                                         const std::optional<std::string>& variableName = std::nullopt,
                                         std::optional<int> sketchIndex = std::nullopt);
    std::shared_ptr<Circle2D> createCircle2D(const std::shared_ptr<Point2D>& center, double radius,
                                             const std::shared_ptr<Plane3D>& plane,
                                             const std::optional<std::string>& variableName = std::nullopt,
                                             std::optional<int> sketchIndex = std::nullopt);
    std::shared_ptr<Ellipse2D> createEllipse2D(const std::shared_ptr<Point2D>& focus1,
                                               const std::shared_ptr<Point2D>& focus2,
                                               const std::shared_ptr<Point2D>& point,
                                               const std::shared_ptr<Plane3D>& plane,
                                               const std::optional<std::string>& variableName = std::nullopt,
                                               std::optional<int> sketchIndex = std::nullopt);
    std::shared_ptr<Spline2D> createSpline2D(const std::vector<std::shared_ptr<Point2D>>& points, bool closed,
                                             const std::shared_ptr<Plane3D>& plane,
                                             const std::optional<std::string>& variableName = std::nullopt,
                                             std::optional<int> sketchIndex = std::nullopt);
    std::shared_ptr<Arc2D> createArc2D(const std::shared_ptr<Point2D>& center,
                                       const std::shared_ptr<Point2D>& startPoint,
                                       const std::shared_ptr<Point2D>& endPoint, bool clockwise,
                                       const std::shared_ptr<Plane3D>& plane,
                                       const std::optional<std::string>& variableName = std::nullopt,
                                       std::optional<int> sketchIndex = std::nullopt);

    // Names the elements of the active plane that already exist and enters
    // their variables in the mapper (once, when the model first needs it).
    void registerExistingGeometry();

    // Enters a named element's variables in the mapper; unknown kinds are
    // reported and skipped.
    void registerGeometryProperties(const Element2D& object, const std::optional<std::string>& variableName);
    void registerGeometryProperties(const Element3D& object, const std::optional<std::string>& variableName);

    // The sketch model's mapper (a fresh one when the model is gone), bound
    // on first use.
    ObjectPropertyMapper& objectPropertyMapper();

    const std::shared_ptr<Design>& design() const { return design_; }

private:
    // True, with a warning, when the sketch model has no sketch at the index
    // (or at its active index when none is given).
    bool refusesSketchIndex(std::optional<int> sketchIndex) const;

    using PostAdd = std::function<void(SketchModel&)>;
    template <typename Element>
    void persistSketchGeometry(const std::shared_ptr<Element>& element, const std::optional<std::string>& variableName,
                               std::optional<int> sketchIndex, const std::string& prefix,
                               bool (SketchStore::*addToSketch)(const std::shared_ptr<Element>&, std::optional<int>),
                               const PostAdd& postAdd, bool shouldCompleteGeometry);

    const std::shared_ptr<Design> design_;
    std::weak_ptr<SketchModel> sketchModel_;
    std::shared_ptr<ObjectPropertyMapper> objectPropertyMapper_;
    // A script draws thousands of elements on one plane in a row.
    PlaneFrameMemo frames_;
};

}  // namespace brenmoor
