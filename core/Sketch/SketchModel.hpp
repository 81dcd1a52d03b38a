#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Elements/Plane3D.hpp"
#include "SketchView/Transform.hpp"
#include "Utilities/Signal.hpp"

namespace brenmoor {

class Design;
class Constraint;
class Element2D;
class Element3D;
class Point2D;
class Line2D;
class Circle2D;
class Ellipse2D;
class Spline2D;
class Arc2D;
class CADCommandLogger;
class ModelObjectRef;
class GeometryFactory;
class ObjectPropertyMapper;

// The observable model of a document's sketches: the 2D elements of every
// sketch plane, one plane active at a time. The active plane's lists are the
// published ones; every plane's lists also live in `store`. Used on the main
// thread only.
class SketchModel : public std::enable_shared_from_this<SketchModel> {
public:
    // The lists of one plane. Entries are shared with the published lists;
    // membership is by identity.
    struct SketchStorage {
        std::vector<std::shared_ptr<Point2D>> points;
        std::vector<std::shared_ptr<Line2D>> lines;
        std::vector<std::shared_ptr<Circle2D>> circles;
        std::vector<std::shared_ptr<Ellipse2D>> ellipses;
        std::vector<std::shared_ptr<Spline2D>> splines;
        std::vector<std::shared_ptr<Arc2D>> arcs;
    };

    // A model over the design; without a logger it makes its own.
    static std::shared_ptr<SketchModel> create(const std::shared_ptr<Design>& design,
                                               std::shared_ptr<CADCommandLogger> commandLogger = nullptr);
    virtual ~SketchModel();
    SketchModel(const SketchModel&) = delete;
    SketchModel& operator=(const SketchModel&) = delete;

    std::shared_ptr<Design> design() const { return design_.lock(); }
    const std::shared_ptr<CADCommandLogger>& commandLogger() const { return commandLogger_; }

    int currentSketchIndex() const { return currentSketchIndex_; }
    const std::shared_ptr<Plane3D>& plane() const { return plane_; }
    PlaneFrame frame() const { return plane_->localFrame(); }

    // The stored lists of a plane, or nothing for an index out of range.
    const SketchStorage* sketchStorage(int index) const;

    // Storage family: into the given plane (the active one when none); the
    // active plane's published list and its stored copy change together. A
    // point is added to a plane once.
    void addPointToStorage(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex = std::nullopt);
    void addLineToStorage(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex = std::nullopt);
    void addCircleToStorage(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex = std::nullopt);
    void addEllipseToStorage(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex = std::nullopt);
    void addSplineToStorage(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex = std::nullopt);

    // Script-created elements onto a plane. True when the element stays in
    // the model.
    bool addScriptPoint(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex = std::nullopt);
    bool addScriptLine(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex = std::nullopt);
    bool addScriptCircle(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex = std::nullopt);
    bool addScriptEllipse(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex = std::nullopt);
    bool addScriptSpline(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex = std::nullopt);

    // Edits write script lines only while no script runs and internal
    // logging is not suppressed.
    bool isUILoggingEnabled() const { return !isExecutingScript && !isSuppressingInternalLogging; }

    // The scriptSymbolName of a sketch element of the six named kinds.
    static std::optional<std::string> readScriptSymbolName(const Element2D* element);
    // The element's name: its own, the registry's, its 3D twin's, or a new
    // one with the prefix (recorded in the registry).
    std::string allocatedSymbolName(ModelObjectRef object, const std::string& prefix);

    // The script name of the active plane's 2D element that carries the 3D
    // element (circles before arcs), without writing anything.
    std::optional<std::string> symbolName(const Element3D& element);
    // A constraint's label in the diagnostics: its display name, followed by
    // the distinct script names of the elements it holds directly, if any.
    std::string constraintDiagnosticLabel(const Constraint& constraint);

    // The model's property mapper; the first call also makes the geometry
    // factory and registers the geometry that already exists.
    std::shared_ptr<ObjectPropertyMapper> objectPropertyMapper();
    void initializeStateManagement();
    GeometryFactory& geometryFactory();

    // Refreshes the detected areas of the active plane; in script mode or
    // during a drag it is deferred unless forced.
    virtual void updateAreaDetection(bool force);
    // Merges overlapping points of the active plane (not while a script runs
    // or internal logging is suppressed).
    virtual void autoMergeOverlappingPoints();

    Signal<> objectWillChange;

    // Published lists of the active plane.
    std::vector<std::shared_ptr<Point2D>> points;
    std::vector<std::shared_ptr<Line2D>> lines;
    std::vector<std::shared_ptr<Circle2D>> circles;
    std::vector<std::shared_ptr<Ellipse2D>> ellipses;
    std::vector<std::shared_ptr<Spline2D>> splines;
    std::vector<std::shared_ptr<Arc2D>> arcs;

    std::vector<std::shared_ptr<Plane3D>> sketches;
    std::vector<std::string> sketchNames;
    std::vector<SketchStorage> store;
    Transform transform;

    bool isExecutingScript = false;
    bool isSuppressingInternalLogging = false;
    bool needsSyncAfterScriptExecution = false;
    bool isDraggingPoint = false;
    bool areaDetectionDeferredDuringDrag = false;

protected:
    SketchModel(const std::shared_ptr<Design>& design, std::shared_ptr<CADCommandLogger> commandLogger);

private:
    template <typename Element>
    void addToStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                      std::vector<std::shared_ptr<Element>> SketchStorage::*storedList,
                      std::vector<std::shared_ptr<Element>> SketchModel::*publishedList, bool guardDuplicates);
    template <typename Element>
    bool addScriptElement(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                          void (SketchModel::*addToPlane)(const std::shared_ptr<Element>&, std::optional<int>));

    std::weak_ptr<Design> design_;
    std::shared_ptr<CADCommandLogger> commandLogger_;
    int currentSketchIndex_ = 0;
    std::shared_ptr<Plane3D> plane_;
    std::shared_ptr<ObjectPropertyMapper> objectPropertyMapper_;
    std::unique_ptr<GeometryFactory> geometryFactory_;
};

}  // namespace brenmoor
