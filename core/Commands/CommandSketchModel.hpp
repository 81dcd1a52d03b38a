#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Commands/ElementNameIndex.hpp"
#include "Commands/SketchElementLists.hpp"
#include "Design/CADUntypedValue.hpp"
#include "Design/VarRef.hpp"
#include "Platform/Path2D.hpp"

namespace brenmoor {

class CADCommandLogger;
class Plane3D;
class Point2D;
class Line2D;
class CADScriptSceneModel;
class Design;
struct DetectedArea;
class RegionIntent;
class Circle2D;
class Ellipse2D;
class Spline2D;
class Arc2D;
class Element2D;
class Element3D;
class Body;
class BodyMeshGenerationCoordinator;

// What the command executor asks of a document's sketch model. The sketch
// model lives above the command language, so the executor reaches it only
// through this face, and holds it without owning it: a headless run has
// none. Main thread only, like the executor.
class CommandSketchModel {
public:
    virtual ~CommandSketchModel() = default;

    // ---- Sketch selection ----
    // The index of the sketch being edited.
    virtual int currentSketchIndex() const = 0;
    // The first sketch whose name equals the given one ignoring case; the
    // current index when none does.
    virtual int sketchIndex(const std::string& name) const = 0;
    // The published lists into the sketch's storage.
    virtual void saveSketchSnapshot(int index) = 0;
    // Makes the sketch current and publishes what it had stored, without
    // refreshing its areas.
    virtual void restoreSketchWithoutAreaDetection(int index) = 0;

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

    // ---- Script curves, tangent anchors and sketch planes ----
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
    // Every sketch's elements read back from 3D after a solve.
    virtual void syncAllSketches3Dto2D() = 0;
    // After a solve that could move only the variables `moved`: the elements
    // reading them read back; a model without an index reads back all.
    virtual void syncSketches3Dto2D(const std::vector<VarRef>& moved) {
        (void)moved;
        syncAllSketches3Dto2D();
    }
    // The current sketch's areas; deferred during a script unless forced.
    virtual void updateAreaDetection(bool force) = 0;
    // A new sketch plane with its fixed origin point; returns its index.
    virtual int addSketchPlane(const std::shared_ptr<Plane3D>& plane, const std::string& name) = 0;

    // ---- Origin points ----
    // Each plane's origin point by "origin_" + its name in lower case.
    virtual std::map<std::string, std::shared_ptr<Point2D>> allOriginPointsByName() const = 0;

    // ---- Editing ----
    // Merges the source point into the target wherever their planes are,
    // without a script line; false when the model declines.
    virtual bool mergePointsWithoutLogging(const std::shared_ptr<Point2D>& source,
                                           const std::shared_ptr<Point2D>& target,
                                           const std::shared_ptr<Plane3D>& targetPlane) = 0;

    // ---- Script replay ----
    // A full replay empties the model first: with clearAllGeometry the
    // recorded script lines and names go too, with clearGeometryOnly they
    // stay. Script execution mode keeps replayed commands out of the script;
    // leaving it pays any sync the replay deferred.
    virtual void clearAllGeometry() = 0;
    virtual void clearGeometryOnly() = 0;
    virtual void setScriptExecutionMode(bool enabled) = 0;
    // Every plane gets its fixed origin point.
    virtual void ensureOriginPointExists() = 0;
    // The current sketch's elements into the design.
    virtual void sync2Dto3D() = 0;
    // Back to the sketch that was current, every sketch rebuilt from the
    // design, and with clearCommands the script's lines reloaded from `script`.
    virtual void finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) = 0;
    // The recorder of the document's script.
    virtual const std::shared_ptr<CADCommandLogger>& commandLogger() const = 0;
    // A fresh model of the same kind over another design, with a logger of
    // its own: a component block's private world. None by default.
    virtual std::shared_ptr<CommandSketchModel> makeSketchModel(
        const std::shared_ptr<Design>& design,
        const std::shared_ptr<BodyMeshGenerationCoordinator>& coordinator) const {
        (void)design;
        (void)coordinator;
        return nullptr;
    }

    // ---- View state ----
    // Where a dimension's label sits beside its dimension, by label key.
    virtual void setDimensionLabelOffset(const Size2& offset, const std::string& dimensionKey) = 0;
    // The document's 3D scene state; none in a headless run.
    virtual std::shared_ptr<CADScriptSceneModel> sceneModel() const = 0;

    // ---- Body profiles ----
    // The one area of the plane a body command's region intent names, among
    // the plane's freshly detected faces; the variables are the script's
    // names with their values, the operation names the command in messages.
    // Throws an invalidReference CADCommandError naming the loop and sketch.
    virtual DetectedArea resolveRegionArea(int planeIndex, const RegionIntent& regionIntent,
                                           const std::string& operation, const Design& design,
                                           const std::unordered_map<std::string, CADUntypedValue>& contextVariables) = 0;

    // ---- Constraints, updates and the script's names ----
    // Edits write script lines only while this holds: no script runs and
    // internal logging is not suppressed.
    virtual bool isUILoggingEnabled() const = 0;
    // The script name of the current sketch's element built on the 3D
    // element, without minting one.
    virtual std::optional<std::string> symbolName(const Element3D& element) = 0;
    // The plane of the sketch being edited.
    virtual const std::shared_ptr<Plane3D>& plane() const = 0;
    // The 3D element of the first sketch element, planes in order, whose
    // script name is the given one; null when none has it.
    virtual std::shared_ptr<Element3D> findElement3D(const std::string& name) const = 0;
    // Every plane's stored lists in plane order, and the current plane's
    // published lists (the two share most of their entries).
    virtual std::vector<SketchElementLists> storedSketchElements() const = 0;
    virtual SketchElementLists publishedSketchElements() const = 0;

    // ---- Sketch edits ----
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
    // line, each copied point held symmetric to its source. False when it
    // stopped early (what it made before stays).
    virtual bool mirrorElements(const std::vector<std::shared_ptr<Element2D>>& elements,
                                const std::shared_ptr<Line2D>& symmetryLine, bool shouldLogCommands,
                                bool optimizeAsynchronously) = 0;

    // ---- Body re-evaluation ----
    // Rebuilds the design's parametric bodies against the current sketches
    // and returns those whose field was rebuilt, in rebuild order. Names in
    // region loops and of revolve axis lines are looked up in nameToElement;
    // a name index made from the same symbols, when given, answers the
    // region loops' names faster.
    virtual std::vector<std::shared_ptr<Body>> reevaluateBodies(
        const std::unordered_map<std::string, CADUntypedValue>& nameToElement, const ElementNameIndex* nameIndex) = 0;
};

}  // namespace brenmoor
