#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Ellipse2D;
class Line2D;
class Plane3D;
class Point2D;
class SketchModel;
class Spline2D;

// The elements a script names, made on the sketch model's planes through its
// geometry factory (which state management makes first), and the tangent
// anchors of the active plane. Main thread only; owned by its sketch model.
//
// Owns no state: what it makes goes into the store and the design, and its
// names into the logger's registry.
class SketchScriptGeometry {
public:
    explicit SketchScriptGeometry(SketchModel& model) : model_(model) {}
    SketchScriptGeometry(const SketchScriptGeometry&) = delete;
    SketchScriptGeometry& operator=(const SketchScriptGeometry&) = delete;

    std::shared_ptr<Point2D> createScriptPoint2D(double x, double y, const std::shared_ptr<Plane3D>& plane,
                                                 const std::string& name, int sketchIndex);
    std::shared_ptr<Line2D> createScriptLine2D(const std::shared_ptr<Point2D>& point1,
                                               const std::shared_ptr<Point2D>& point2,
                                               const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                               int sketchIndex);
    std::shared_ptr<Circle2D> createScriptCircle2D(const std::shared_ptr<Point2D>& center, double radius,
                                                   const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                   int sketchIndex);
    std::shared_ptr<Ellipse2D> createScriptEllipse2D(const std::shared_ptr<Point2D>& focus1,
                                                     const std::shared_ptr<Point2D>& focus2,
                                                     const std::shared_ptr<Point2D>& point,
                                                     const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                     int sketchIndex);
    std::shared_ptr<Spline2D> createScriptSpline2D(const std::vector<std::shared_ptr<Point2D>>& points, bool closed,
                                                   const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                   int sketchIndex);
    std::shared_ptr<Arc2D> createScriptArc2D(const std::shared_ptr<Point2D>& center,
                                             const std::shared_ptr<Point2D>& startPoint,
                                             const std::shared_ptr<Point2D>& endPoint, bool clockwise,
                                             const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                             int sketchIndex);

    // ---- Tangent anchors (SketchScriptGeometryTangentAnchors.cpp) ----
    // The point of the active plane where the line touches the curve, with
    // the tangency as its anchor and its point-on-line and point-on-curve
    // constraints. An anchor the pair already has is reused (and named);
    // otherwise one is made at the tangency's candidate (for an ellipse, at
    // the given plane position when there is one). No script line is
    // written. Throws CADRuntimeError::commandLogging, taking back what the
    // call made.
    std::shared_ptr<Point2D> createCircleTangentAnchor(const std::shared_ptr<Circle2D>& circle,
                                                       const std::shared_ptr<Line2D>& line,
                                                       const std::optional<std::string>& variableName,
                                                       bool logAsHighLevelCommand);
    std::shared_ptr<Point2D> createEllipseTangentAnchor(const std::shared_ptr<Ellipse2D>& ellipse,
                                                        const std::shared_ptr<Line2D>& line,
                                                        const std::optional<std::string>& variableName,
                                                        const std::optional<Point2>& anchor,
                                                        bool logAsHighLevelCommand);

private:
    SketchModel& model_;
};

}  // namespace brenmoor
