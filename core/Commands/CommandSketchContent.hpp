#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/SketchElementLists.hpp"
#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Circle2D;
class Element2D;
class Element3D;
class Ellipse2D;
class Line2D;
class Plane3D;
class Point2D;
class Spline2D;

// What command handlers ask of a sketch model to create, edit, name and read
// the elements of its sketches. Main thread only, like the executor.
class CommandSketchContent {
public:
    virtual ~CommandSketchContent() = default;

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

    // ---- Edits ----
    // Merges the source point into the target wherever their planes are,
    // without a script line; false when the model declines.
    virtual bool mergePointsWithoutLogging(const std::shared_ptr<Point2D>& source,
                                           const std::shared_ptr<Point2D>& target,
                                           const std::shared_ptr<Plane3D>& targetPlane) = 0;
    // The piece of a line, circle or arc of the current sketch between its
    // neighbouring crossings that holds the near point (plane coordinates)
    // goes; other kinds are left alone. Writes one trim line while the model
    // logs edits.
    virtual void trimElement(const std::shared_ptr<Element2D>& element, const Point2& nearPoint) = 0;
    // A fillet arc of the radius between two lines or arcs sharing an end
    // point, the legs replaced by shortened copies; the arc and its points
    // are registered under the name when one is given. Nothing, with a
    // warning, when the corner does not admit it. Solves before returning.
    struct FilletOutcome {
        std::shared_ptr<Arc2D> arc;
        std::shared_ptr<Element2D> replacement1;
        std::shared_ptr<Element2D> replacement2;
    };
    virtual std::optional<FilletOutcome> filletCorner(const std::shared_ptr<Element2D>& element1,
                                                      const std::shared_ptr<Element2D>& element2, double radius,
                                                      const std::optional<std::string>& arcName) = 0;
    // Copies the lines, circles, ellipses and arcs to the other side of the
    // line, each copied point held symmetric to its source, then merges the
    // plane's points at most the tolerance apart (plane units). False when it
    // stopped early (what it made before stays).
    virtual bool mirrorElements(const std::vector<std::shared_ptr<Element2D>>& elements,
                                const std::shared_ptr<Line2D>& symmetryLine, bool shouldLogCommands,
                                bool optimizeAsynchronously, double pointMergeTolerance) = 0;

    // ---- Names ----
    // The script name of the current sketch's element built on the 3D
    // element, without minting one.
    virtual std::optional<std::string> symbolName(const Element3D& element) = 0;
    // The 3D element of the first sketch element, planes in order, whose
    // script name is the given one; null when none has it.
    virtual std::shared_ptr<Element3D> findElement3D(const std::string& name) const = 0;
    // Each plane's origin point by "origin_" + its name in lower case.
    virtual std::map<std::string, std::shared_ptr<Point2D>> allOriginPointsByName() const = 0;

    // ---- Stored lists ----
    // Every plane's stored lists in plane order, and the current plane's
    // published lists (the two share most of their entries).
    virtual std::vector<SketchElementLists> storedSketchElements() const = 0;
    virtual SketchElementLists publishedSketchElements() const = 0;
    // Where a dimension's label sits beside its dimension, by label key.
    virtual void setDimensionLabelOffset(const Size2& offset, const std::string& dimensionKey) = 0;
};

}  // namespace brenmoor
