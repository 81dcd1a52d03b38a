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
#include "Sketch/SketchListBookkeeping.hpp"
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
// published ones; every plane's lists also live in `store`, whose entry for
// the active plane is a copy refreshed by the storage operations, by
// flushCurrentSketch() and on plane switches. Used on the main thread; it
// reads the design back after the design's didChange.
//
// Observable: every change of a published property is announced by didChange
// after the main-queue turn that made it.
class SketchModel : public CommandSketchModel, public std::enable_shared_from_this<SketchModel> {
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
    int currentSketchIndex() const override { return currentSketchIndex_; }
    const std::shared_ptr<Plane3D>& plane() const override { return plane_; }
    PlaneFrame frame() const { return plane_->localFrame(); }
    bool isBusy() const { return isComputing_ || replay_->isReplayingScript(); }

    const std::shared_ptr<AreaBoundaryResolutionService>& areaBoundaryResolutionService() const {
        return areaBoundaryResolutionService_;
    }
    const std::shared_ptr<OptimizationService>& optimizationService() const { return optimizationService_; }
    // Adds the constraints of the model's own edits and writes their lines.
    SketchConstraintOrchestrationService& constraintOrchestrationService() { return *constraintOrchestrationService_; }

    // ---- Storage ----
    // Every plane's stored lists and the ways elements enter and leave them
    // (SketchStore.hpp).
    SketchStore& sketchStore() override { return *sketchStore_; }
    const SketchStore& sketchStore() const override { return *sketchStore_; }

    // ---- 3D counterparts on the active plane ----
    // The elements' 3D twins, made on demand and pinned to their plane
    // (SketchCounterparts3D.hpp).
    SketchCounterparts3D& counterparts3D() { return *counterparts3D_; }

    // ---- Script replay ----
    // Script execution mode, internal logging suppression and emptying the
    // model for a replay (SketchReplayMode.hpp).
    SketchReplayMode& replay() override { return *replay_; }
    const SketchReplayMode& replay() const override { return *replay_; }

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
    SketchPlanes& planes() override { return *planes_; }
    const SketchPlanes& planes() const override { return *planes_; }
    // The published lists into the plane's storage; an index outside the
    // planes does nothing. Virtual so that a test can count the snapshots.
    void saveSketchSnapshot(int index) override;

    // ---- Synchronization ----
    // Sketches and design kept in step, and the frame checks
    // (SketchSync.hpp).
    SketchSync& sync() override { return *sync_; }

    // ---- Naming ----
    // Script names of elements and dimension variables (SketchNaming.hpp).
    SketchNaming& naming() override { return *naming_; }
    const SketchNaming& naming() const override { return *naming_; }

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
    SketchEdits& edits() override { return *edits_; }

    // ---- Script geometry ----
    // The elements a script names and tangent anchors, through the geometry
    // factory (SketchScriptGeometry.hpp).
    SketchScriptGeometry& scriptGeometry() override { return *scriptGeometry_; }

    // ---- Area refresh ----
    // Area detection, its drag holds and the inference service snapping
    // shares with it (SketchAreaRefresh.hpp).
    SketchAreaRefresh& areaRefresh() { return *areaRefresh_; }
    const SketchAreaRefresh& areaRefresh() const { return *areaRefresh_; }
    // The command road's and the edits' requests for a detection of the
    // active plane (SketchAreaRefresh::detectActivePlane), and the full
    // detection after a sync of every plane (detectAllPlanes); virtual so
    // that a test can watch the requests.
    void updateAreaDetection(bool force) override;
    virtual void detectAreasForAllPlanes();

    // ---- Automatic point merge (SketchEditsPointMerge.cpp) ----
    // Merges, with their lines, the active plane's point pairs at most the
    // tolerance apart (plane units), later points into earlier ones; nothing
    // while a script runs or internal logging is suppressed. Then writes the
    // plane into the design and solves in the background.
    virtual void autoMergeOverlappingPoints(double tolerance);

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
    // The active plane's lists.
    const std::vector<std::shared_ptr<Point2D>>& points() const { return points_; }
    const std::vector<std::shared_ptr<Line2D>>& lines() const { return lines_; }
    const std::vector<std::shared_ptr<Circle2D>>& circles() const { return circles_; }
    const std::vector<std::shared_ptr<Ellipse2D>>& ellipses() const { return ellipses_; }
    const std::vector<std::shared_ptr<Spline2D>>& splines() const { return splines_; }
    const std::vector<std::shared_ptr<Arc2D>>& arcs() const { return arcs_; }
    const std::vector<std::shared_ptr<Area2DAdapter>>& areas() const { return areas_; }
    const std::optional<std::string>& lastAreaDetectionError() const { return lastAreaDetectionError_; }
    const std::optional<SketchDiagnostics>& sketchDiagnostics() const { return sketchDiagnostics_; }
    const std::optional<std::string>& solverProgressText() const { return solverProgressText_; }
    bool isComputing() const { return isComputing_; }

protected:
    SketchModel(const std::shared_ptr<Design>& design, std::shared_ptr<CADCommandLogger> commandLogger,
                std::shared_ptr<BodyMeshGenerationCoordinator> bodyMeshGenerationCoordinator,
                std::shared_ptr<BodyMeshCache> bodyMeshCache);
    // The steps that need the model shared: observing the design, telling the
    // script buffer the planes, publishing the first plane. Every factory calls it.
    void completeConstruction();

private:
    friend struct SketchModelTestAccess;
    friend class SketchAreaRefresh;
    friend class SketchBodyEdits;
    friend class SketchCounterparts3D;
    friend class SketchEdits;
    friend class SketchScriptGeometry;
    friend class SketchNaming;
    friend class SketchPlanes;
    friend class SketchReplayMode;
    friend class SketchSolving;
    friend class SketchStore;
    friend class SketchSync;

    template <typename Value>
    void publish(Value& field, Value value) {
        didChange.assign(field, std::move(value));
    }
    void publishLists(SketchStorage lists);

    void handleDesignChange();

    std::weak_ptr<Design> design_;
    std::shared_ptr<CADCommandLogger> commandLogger_;
    int currentSketchIndex_ = 0;
    std::shared_ptr<Plane3D> plane_;
    std::shared_ptr<AreaBoundaryResolutionService> areaBoundaryResolutionService_;
    std::unique_ptr<BodyTopologyService> bodyTopologyService_;
    std::unique_ptr<SketchSynchronizationCoordinator> synchronizationCoordinator_;
    std::shared_ptr<OptimizationService> optimizationService_;
    std::unique_ptr<SketchBodyOperationsService> bodyOperationsService_;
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
    // Published: changed through publish() only.
    std::unique_ptr<SketchVariableReaders> variableReaders_;
    std::vector<std::shared_ptr<Point2D>> points_;
    std::vector<std::shared_ptr<Line2D>> lines_;
    std::vector<std::shared_ptr<Circle2D>> circles_;
    std::vector<std::shared_ptr<Ellipse2D>> ellipses_;
    std::vector<std::shared_ptr<Spline2D>> splines_;
    std::vector<std::shared_ptr<Arc2D>> arcs_;
    std::vector<std::shared_ptr<Area2DAdapter>> areas_;
    std::optional<std::string> lastAreaDetectionError_;
    std::optional<SketchDiagnostics> sketchDiagnostics_;
    std::optional<std::string> solverProgressText_;
    bool isComputing_ = false;

    // Invalidated by every write to the lists outside the storage operations.
    SketchListBookkeeping listBookkeeping_;
};

}  // namespace brenmoor
