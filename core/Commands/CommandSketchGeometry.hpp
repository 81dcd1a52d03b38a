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
class Spline2D;

// What the command executor asks of a sketch model to make the elements a
// script names. Main thread only, like the executor.
class CommandSketchGeometry {
public:
    virtual ~CommandSketchGeometry() = default;

    // ---- Script geometry ----
    // An element a script names, made by the model's geometry factory on the
    // plane and put into the sketch's storage. Its 3D twin is in the design
    // even when the model could not record it; the result is null only when
    // no sketch has the index. A point with an empty name gets none.
    virtual std::shared_ptr<Point2D> createScriptPoint2D(double x, double y, const std::shared_ptr<Plane3D>& plane,
                                                         const std::string& name, int sketchIndex) = 0;
    virtual std::shared_ptr<Line2D> createScriptLine2D(const std::shared_ptr<Point2D>& point1,
                                                       const std::shared_ptr<Point2D>& point2,
                                                       const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                       int sketchIndex) = 0;

    // ---- Script curves and tangent anchors ----
    // Curves a script names, made like the points and lines above; the
    // existing points are used. Ellipses, splines and arcs also merge
    // overlapping points and refresh the sketch's areas.
    virtual std::shared_ptr<Circle2D> createScriptCircle2D(const std::shared_ptr<Point2D>& center, double radius,
                                                           const std::shared_ptr<Plane3D>& plane,
                                                           const std::string& name, int sketchIndex) = 0;
    virtual std::shared_ptr<Ellipse2D> createScriptEllipse2D(const std::shared_ptr<Point2D>& focus1,
                                                             const std::shared_ptr<Point2D>& focus2,
                                                             const std::shared_ptr<Point2D>& point,
                                                             const std::shared_ptr<Plane3D>& plane,
                                                             const std::string& name, int sketchIndex) = 0;
    virtual std::shared_ptr<Spline2D> createScriptSpline2D(const std::vector<std::shared_ptr<Point2D>>& points,
                                                           bool closed, const std::shared_ptr<Plane3D>& plane,
                                                           const std::string& name, int sketchIndex) = 0;
    virtual std::shared_ptr<Arc2D> createScriptArc2D(const std::shared_ptr<Point2D>& center,
                                                     const std::shared_ptr<Point2D>& startPoint,
                                                     const std::shared_ptr<Point2D>& endPoint, bool clockwise,
                                                     const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                     int sketchIndex) = 0;
    // The point where the line touches the curve on the model's active
    // plane: the pair's existing anchor, or a new one with its constraints.
    // Throws CADRuntimeError::commandLogging.
    virtual std::shared_ptr<Point2D> createCircleTangentAnchor(const std::shared_ptr<Circle2D>& circle,
                                                               const std::shared_ptr<Line2D>& line,
                                                               const std::optional<std::string>& variableName,
                                                               bool logAsHighLevelCommand) = 0;
    // A given anchor (plane coordinates) is where a new anchor goes.
    virtual std::shared_ptr<Point2D> createEllipseTangentAnchor(const std::shared_ptr<Ellipse2D>& ellipse,
                                                                const std::shared_ptr<Line2D>& line,
                                                                const std::optional<std::string>& variableName,
                                                                const std::optional<Point2>& anchor,
                                                                bool logAsHighLevelCommand) = 0;
};

}  // namespace brenmoor
