#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/DimensionVariableDescriptor.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Design/CADUntypedValue.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/MeshQuality.hpp"
#include "Design/SketchDiagnostics.hpp"
#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/InferredPointMarker.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchEdits.hpp"
#include "Sketch/SketchNaming.hpp"
#include "Sketch/SketchPlanes.hpp"
#include "Sketch/SketchReplayMode.hpp"
#include "Sketch/SketchScriptGeometry.hpp"
#include "Sketch/SketchSolving.hpp"
#include "Sketch/SketchStore.hpp"
#include "Sketch/SketchSync.hpp"
#include "Utilities/ChangeSignal.hpp"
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
class Area2DAdapter;
class CADCommandLogger;
class ModelObjectRef;
class GeometryFactory;
class ObjectPropertyMapper;
class OptimizationService;
class SketchVariableReaders;
class SketchSynchronizationCoordinator;
struct ProjectedPoint;
class Body;
class BodyMeshCache;
class AreaBoundaryResolutionService;
class BodyTopologyService;
class SketchBodyOperationsService;
class ExtrudedBody;
class RevolvedBody;
class BodyMeshGenerationCoordinator;
class SketchBodyMeshing;
class SketchAreaRefresh;
class SketchBodyEdits;
class SketchCounterparts3D;
class SketchConstraintOrchestrationService;

// The observable model of a document's sketches: the 2D elements of every
// sketch plane, one plane active at a time. The active plane's lists are the
// published ones; every plane's lists also live in the store, whose entry
// for the active plane is a copy refreshed by the storage operations, by
// flushCurrentSketch() and on plane switches. Used on the main thread; it
// reads the design back after the design's didChange.
//
// The model composes facets that each own the state they work on, and
// holds only what they share: the design, the command logger, the services
// and the signals below. The store owns the planes, their lists and the
// active plane; the area refresh its detection state and error; solving the
// background solve, diagnostics and computing count; sync its read-back
// state; replay the script-mode flags; body edits the body operations.
// Facets reach each other through the model's public accessors only.
// The command layer sees the model through two roles, run control
// (CommandSketchModel) and content (CommandSketchContent), whose requests
// the model hands to the facet that owns the work; its third role, bodies
// (CommandSketchBodies), is the body edits facet.
//
// Observable: every change of a published property is announced by didChange
// after the main-queue turn that made it.
class SketchModel : public CommandSketchModel,
                    public CommandSketchContent,
                    public std::enable_shared_from_this<SketchModel> {
public:
    // The lists of one plane (SketchStore.hpp).
    using SketchStorage = SketchPlaneStorage;

    // A model over the design, first plane active, meshing through the
    // document's coordinator (required). Without a logger it makes its own,
    // whose script buffer learns the plane names; without a mesh cache, an
    // empty one.
    static std::shared_ptr<SketchModel> create(
        const std::shared_ptr<Design>& design, std::shared_ptr<CADCommandLogger> commandLogger,
        std::shared_ptr<BodyMeshGenerationCoordinator> bodyMeshGenerationCoordinator,
        std::shared_ptr<BodyMeshCache> bodyMeshCache = nullptr);
    // Stops observing the design before anything else goes.
    ~SketchModel() override;
    SketchModel(const SketchModel&) = delete;
    SketchModel& operator=(const SketchModel&) = delete;

    // ---- Accessors ----
    std::shared_ptr<Design> design() const { return design_.lock(); }
    const std::shared_ptr<CADCommandLogger>& commandLogger() const override { return commandLogger_; }
    std::shared_ptr<CommandSketchModel> makeSketchModel(
        const std::shared_ptr<Design>& design,
        const std::shared_ptr<BodyMeshGenerationCoordinator>& coordinator) const override;
    int currentSketchIndex() const override { return sketchStore_->activeIndex(); }
    const std::shared_ptr<Plane3D>& plane() const override { return sketchStore_->activePlane(); }
    PlaneFrame frame() const { return plane()->localFrame(); }
    bool isBusy() const { return isComputing() || replay_->isReplayingScript(); }

    const std::shared_ptr<AreaBoundaryResolutionService>& areaBoundaryResolutionService() const {
        return areaBoundaryResolutionService_;
    }
    const std::shared_ptr<OptimizationService>& optimizationService() const { return optimizationService_; }
    // Adds the constraints of the model's own edits and writes their lines.
    SketchConstraintOrchestrationService& constraintOrchestrationService() { return *constraintOrchestrationService_; }

    // ---- Storage ----
    // Every plane's stored lists and the ways elements enter and leave them
    // (SketchStore.hpp).
    SketchStore& sketchStore() { return *sketchStore_; }
    const SketchStore& sketchStore() const { return *sketchStore_; }

    // ---- 3D counterparts on the active plane ----
    // The elements' 3D twins, made on demand and pinned to their plane
    // (SketchCounterparts3D.hpp).
    SketchCounterparts3D& counterparts3D() { return *counterparts3D_; }

    // ---- Script replay ----
    // Script execution mode, internal logging suppression and emptying the
    // model for a replay (SketchReplayMode.hpp).
    SketchReplayMode& replay() { return *replay_; }
    const SketchReplayMode& replay() const { return *replay_; }

    // ---- Editor hooks ----
    // Sent on the main thread while the document changes under its editors
    // (selection, drag, markers: core/SketchView), so that each editor keeps
    // only what still exists. Sent synchronously, inside the operation.
    //
    // After each detection of the active plane's areas, with the detection's
    // inferred markers; areas() holds the new areas.
    Signal<const std::vector<InferredPointMarker>&> areasDetected;
    // After clearGeometryOnly(): no element of before remains.
    Signal<> geometryCleared;
    // After an element left a plane's lists.
    Signal<const Element2D&> elementRemoved;
    // After another plane became the active one, or every plane was read back
    // from the design at the end of a script run: what an editor derived from
    // the planes in the active plane's coordinates is out of date.
    Signal<> planeContentsReplaced;

    // ---- Planes ----
    // The plane list, adding planes and switching the active one
    // (SketchPlanes.hpp).
    SketchPlanes& planes() { return *planes_; }
    const SketchPlanes& planes() const { return *planes_; }
    // The published lists into the plane's storage; an index outside the
    // planes does nothing (SketchStore::saveSnapshot).
    void saveSketchSnapshot(int index) override { sketchStore_->saveSnapshot(index); }

    // ---- Synchronization ----
    // Sketches and design kept in step, and the frame checks
    // (SketchSync.hpp).
    SketchSync& sync() { return *sync_; }

    // ---- Naming ----
    // Script names of elements and dimension variables (SketchNaming.hpp).
    SketchNaming& naming() { return *naming_; }
    const SketchNaming& naming() const { return *naming_; }

    // ---- State management ----
    // The model's property mapper; the first call also makes the geometry
    // factory and registers the geometry that already exists.
    std::shared_ptr<ObjectPropertyMapper> objectPropertyMapper();
    void initializeStateManagement();
    GeometryFactory& geometryFactory();

    // ---- Body edits ----
    // Bodies from areas, lofts, deleting bodies and materialising projected
    // points (SketchBodyEdits.hpp).
    SketchBodyEdits& bodyEdits() override { return *bodyEdits_; }

    // ---- Sketch edits ----
    // Trim, fillet, mirror, point merges and element removal on the active
    // plane (SketchEdits.hpp).
    SketchEdits& edits() { return *edits_; }

    // ---- Script geometry ----
    // The elements a script names and tangent anchors, through the geometry
    // factory (SketchScriptGeometry.hpp).
    SketchScriptGeometry& scriptGeometry() { return *scriptGeometry_; }

    // ---- Area refresh ----
    // Area detection, its drag holds and the inference service snapping
    // shares with it (SketchAreaRefresh.hpp).
    SketchAreaRefresh& areaRefresh() { return *areaRefresh_; }
    const SketchAreaRefresh& areaRefresh() const { return *areaRefresh_; }
    // The command road's and the edits' requests for a detection of the
    // active plane (SketchAreaRefresh::detectActivePlane), and the full
    // detection after a sync of every plane (detectAllPlanes).
    void updateAreaDetection(bool force) override;
    void detectAreasForAllPlanes();

    // ---- Body meshing ----
    // The requests for body meshes that the model's edits and the body
    // inspector make (SketchBodyMeshing.hpp).
    SketchBodyMeshing& bodyMeshing() { return *bodyMeshing_; }
    const SketchBodyMeshing& bodyMeshing() const { return *bodyMeshing_; }

    // ---- Background solves ----
    // Solves, diagnostics and the count of running computations
    // (SketchSolving.hpp).
    SketchSolving& solving() { return *solving_; }

    ChangeSignal didChange;

    // ---- Published state (announced by didChange) ----
    // The active plane's lists (kept by the store).
    const std::vector<std::shared_ptr<Point2D>>& points() const { return sketchStore_->published().points; }
    const std::vector<std::shared_ptr<Line2D>>& lines() const { return sketchStore_->published().lines; }
    const std::vector<std::shared_ptr<Circle2D>>& circles() const { return sketchStore_->published().circles; }
    const std::vector<std::shared_ptr<Ellipse2D>>& ellipses() const { return sketchStore_->published().ellipses; }
    const std::vector<std::shared_ptr<Spline2D>>& splines() const { return sketchStore_->published().splines; }
    const std::vector<std::shared_ptr<Arc2D>>& arcs() const { return sketchStore_->published().arcs; }
    const std::vector<std::shared_ptr<Area2DAdapter>>& areas() const { return sketchStore_->published().areas; }
    // The area detection's and the solves' results (kept by those facets).
    const std::optional<std::string>& lastAreaDetectionError() const;
    const std::optional<SketchDiagnostics>& sketchDiagnostics() const;
    const std::optional<std::string>& solverProgressText() const;
    bool isComputing() const;

protected:
    SketchModel(const std::shared_ptr<Design>& design, std::shared_ptr<CADCommandLogger> commandLogger,
                std::shared_ptr<BodyMeshGenerationCoordinator> bodyMeshGenerationCoordinator,
                std::shared_ptr<BodyMeshCache> bodyMeshCache);
    // The steps that need the model shared: observing the design, telling the
    // script buffer the planes, publishing the first plane. Every factory calls it.
    void completeConstruction();

private:
    // ---- The command layer's roles (SketchModelRoles.cpp) ----
    // Reached only through CommandSketchModel and CommandSketchContent; each
    // hands the request to the facet that owns the work.
    CommandSketchContent& content() override { return *this; }
    void clearAllGeometry() override;
    void clearGeometryOnly() override;
    void setScriptExecutionMode(bool enabled) override;
    void finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) override;
    bool isUILoggingEnabled() const override;
    void syncAllSketches3Dto2D() override;
    void syncSketches3Dto2D(const std::vector<VarRef>& moved) override;
    void sync2Dto3D() override;
    int sketchIndex(const std::string& name) const override;
    void restoreSketchWithoutAreaDetection(int index) override;
    int addSketchPlane(const std::shared_ptr<Plane3D>& plane, const std::string& name) override;
    void ensureOriginPointExists() override;
    std::shared_ptr<Point2D> createScriptPoint2D(double x, double y, const std::shared_ptr<Plane3D>& plane,
                                                 const std::string& name, int sketchIndex) override;
    std::shared_ptr<Line2D> createScriptLine2D(const std::shared_ptr<Point2D>& point1,
                                               const std::shared_ptr<Point2D>& point2,
                                               const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                               int sketchIndex) override;
    std::shared_ptr<Circle2D> createScriptCircle2D(const std::shared_ptr<Point2D>& center, double radius,
                                                   const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                   int sketchIndex) override;
    std::shared_ptr<Ellipse2D> createScriptEllipse2D(const std::shared_ptr<Point2D>& focus1,
                                                     const std::shared_ptr<Point2D>& focus2,
                                                     const std::shared_ptr<Point2D>& point,
                                                     const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                     int sketchIndex) override;
    std::shared_ptr<Spline2D> createScriptSpline2D(const std::vector<std::shared_ptr<Point2D>>& points, bool closed,
                                                   const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                   int sketchIndex) override;
    std::shared_ptr<Arc2D> createScriptArc2D(const std::shared_ptr<Point2D>& center,
                                             const std::shared_ptr<Point2D>& startPoint,
                                             const std::shared_ptr<Point2D>& endPoint, bool clockwise,
                                             const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                             int sketchIndex) override;
    std::shared_ptr<Point2D> createCircleTangentAnchor(const std::shared_ptr<Circle2D>& circle,
                                                       const std::shared_ptr<Line2D>& line,
                                                       const std::optional<std::string>& variableName,
                                                       bool logAsHighLevelCommand) override;
    std::shared_ptr<Point2D> createEllipseTangentAnchor(const std::shared_ptr<Ellipse2D>& ellipse,
                                                        const std::shared_ptr<Line2D>& line,
                                                        const std::optional<std::string>& variableName,
                                                        const std::optional<Point2>& anchor,
                                                        bool logAsHighLevelCommand) override;
    bool mergePointsWithoutLogging(const std::shared_ptr<Point2D>& source, const std::shared_ptr<Point2D>& target,
                                   const std::shared_ptr<Plane3D>& targetPlane) override;
    void trimElement(const std::shared_ptr<Element2D>& element, const Point2& nearPoint) override;
    std::optional<FilletOutcome> filletCorner(const std::shared_ptr<Element2D>& element1,
                                              const std::shared_ptr<Element2D>& element2, double radius,
                                              const std::optional<std::string>& arcName) override;
    bool mirrorElements(const std::vector<std::shared_ptr<Element2D>>& elements,
                        const std::shared_ptr<Line2D>& symmetryLine, bool shouldLogCommands,
                        bool optimizeAsynchronously, double pointMergeTolerance) override;
    std::optional<std::string> symbolName(const Element3D& element) override;
    std::shared_ptr<Element3D> findElement3D(const std::string& name) const override;
    std::map<std::string, std::shared_ptr<Point2D>> allOriginPointsByName() const override;
    std::vector<SketchElementLists> storedSketchElements() const override;
    SketchElementLists publishedSketchElements() const override;
    void setDimensionLabelOffset(const Size2& offset, const std::string& dimensionKey) override;

    void handleDesignChange();

    std::weak_ptr<Design> design_;
    std::shared_ptr<CADCommandLogger> commandLogger_;
    std::shared_ptr<AreaBoundaryResolutionService> areaBoundaryResolutionService_;
    std::shared_ptr<OptimizationService> optimizationService_;
    std::optional<ChangeSignal::ConnectionId> designObserver_;
    std::shared_ptr<ObjectPropertyMapper> objectPropertyMapper_;
    std::unique_ptr<GeometryFactory> geometryFactory_;
    std::unique_ptr<SketchAreaRefresh> areaRefresh_;
    std::unique_ptr<SketchConstraintOrchestrationService> constraintOrchestrationService_;

    std::unique_ptr<SketchBodyMeshing> bodyMeshing_;
    std::unique_ptr<SketchBodyEdits> bodyEdits_;
    std::unique_ptr<SketchEdits> edits_;
    std::unique_ptr<SketchScriptGeometry> scriptGeometry_;
    std::unique_ptr<SketchCounterparts3D> counterparts3D_;
    std::unique_ptr<SketchNaming> naming_;
    std::unique_ptr<SketchPlanes> planes_;
    std::unique_ptr<SketchReplayMode> replay_;
    std::unique_ptr<SketchSolving> solving_;
    std::unique_ptr<SketchStore> sketchStore_;
    std::unique_ptr<SketchSync> sync_;
};

}  // namespace brenmoor
