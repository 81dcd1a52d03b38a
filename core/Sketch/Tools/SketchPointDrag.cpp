#include <array>
#include <charconv>
#include <cmath>
#include <mutex>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/GeometrySnapshot.hpp"
#include "Design/GeometryStateManager.hpp"
#include "Design/OptimizationService.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Services/SketchDragReplayService.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchPointDrag.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor::SketchPointDrag {

namespace {

// Two digits after the point and at least two in the exponent: "1.23e-03".
std::string dragErrorText(double value) {
    std::array<char, 32> buffer{};
    const auto end =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific, 2);
    return std::string(buffer.data(), end.ptr);
}

void runDragSolve(SketchModel& model, int maxIterations, double tolerance, const std::string& context) {
    OptimizationSettings settings;
    settings.maxIterations = maxIterations;
    settings.convergenceThreshold = tolerance;
    model.optimizationService()->optimize(settings, context, true);
}

SketchDragReplayService::Optimize pinnedDragOptimizer(SketchModel& model) {
    return [&model](const OptimizationSettings& settings, const std::string& context) {
        model.optimizationService()->optimize(settings, context, true);
    };
}

}  // namespace

bool canDragPoint(const SketchModel& model, const Point2D& point) {
    if (!point.isDraggable()) return false;
    const auto twin = point.point3D.lock();
    const auto owner = model.design();
    if (!twin || !owner) return true;
    std::lock_guard lock(owner->stateLock());
    return !owner->variables().isVariableFixed(twin->refX) && !owner->variables().isVariableFixed(twin->refY) &&
           !owner->variables().isVariableFixed(twin->refZ);
}

std::shared_ptr<GeometrySnapshot> beginPointDrag(SketchModel& model, const std::shared_ptr<Point2D>& point) {
    const auto owner = model.design();
    if (!point || !owner || !canDragPoint(model, *point)) return nullptr;
    model.initializeStateManagement();
    // A drag never waits for a background solve: each step would wait on the
    // design's lock for as long as that solve holds it.
    model.solving().supersedeBackgroundSolve();
    runDragSolve(model, 200, 1e-8, "pre-drag convergence");
    // The start is where the solve left the point, not where it was drawn.
    model.sync().sync3Dto2D();
    point->setDragStartPosition(point->p);
    model.counterparts3D().ensurePointPinnedToActivePlane(point);
    if (const auto twin = point->point3D.lock()) {
        std::lock_guard lock(owner->stateLock());
        const auto origin = [&](VarRef ref) {
            return NumericFormatting::pythonRepr(owner->variables().variableValue(ref).value_or(0));
        };
        AppLogger::debug(AppLogCategory::sketch, "Stored drag origin at (" + origin(twin->refX) + ", " +
                                                     origin(twin->refY) + ", " + origin(twin->refZ) + ")");
    }
    return std::make_shared<GeometrySnapshot>(
        GeometryStateManager(model.objectPropertyMapper()).captureCurrentState(*owner));
}

void movePointDuringDrag(SketchModel& model, const std::shared_ptr<Point2D>& point, const Point2& sketchPosition) {
    point->p = sketchPosition;
    model.counterparts3D().ensure3DExists(point);
    if (const auto twin = point->point3D.lock()) {
        const Eigen::Vector4d world =
            model.frame().sketch2world * Eigen::Vector4d(sketchPosition.x(), sketchPosition.y(), 0, 1);
        twin->setX(world.x());
        twin->setY(world.y());
        twin->setZ(world.z());
        solveConstraintsDuringDrag(model, *twin);
    } else {
        runDragSolve(model, 10, 1e-6, "drag-time solve");
    }
    model.didChange.markChanged();
    model.sync().sync3Dto2D();
}

namespace {

// The update line carries its points' coordinates rounded; a replay sets
// them there and solves. The window does the same after writing the line,
// so the shape it shows is the one the script gives.
void settleOnWrittenCoordinates(SketchModel& model, Design& design, Point3D& dragged,
                                const std::vector<CADSketchEditWriter::DragAnchor>& anchors) {
    {
        std::lock_guard lock(design.stateLock());
        const auto moveOntoWritten = [](Point3D& point) {
            point.setX(CADCommandSerializer::roundedCoordinate(point.x()));
            point.setY(CADCommandSerializer::roundedCoordinate(point.y()));
            // A z that rounds to zero is left out of the line: a replay keeps its own.
            const double z = CADCommandSerializer::roundedCoordinate(point.z());
            if (!(std::abs(z) < 1e-8)) point.setZ(z);
        };
        moveOntoWritten(dragged);
        for (const auto& anchor : anchors) {
            if (anchor.point && anchor.point3D) moveOntoWritten(*anchor.point3D);
        }
    }
    // Coordinates that still meet every constraint are taken as they are, as
    // a replay's solve takes them; only a broken constraint is solved again.
    if (!(SketchDragReplayService::computeTotalConstraintError(design) < 1e-8)) {
        runDragSolve(model, 200, 1e-8, "drag release as written");
    }
    model.sync().syncAllSketches3Dto2D();
}

}  // namespace

void solveConstraintsDuringDrag(SketchModel& model, const Point3D& point) {
    const auto owner = model.design();
    if (!owner) return;
    SketchDragReplayService::solveWithPinnedDraggedPoint(point, *owner, 10, 1e-6, pinnedDragOptimizer(model));
}

void finishPointDrag(SketchModel& model, const std::shared_ptr<Point2D>& point,
                     const GeometrySnapshot* preDragSnapshot) {
    const auto owner = model.design();
    if (!point || !owner) return;
    const auto twin = point->point3D.lock();
    // The anchor search rebuilds the sketches after each simulated replay;
    // the active plane's areas are detected once, for the final state.
    model.areaRefresh().holdAreaDetection();
    bool converged = false;
    if (twin) {
        const auto result =
            SketchDragReplayService::solveWithPinnedDraggedPoint(*twin, *owner, 200, 1e-6, pinnedDragOptimizer(model));
        converged = result.converged;
        if (!converged) {
            AppLogger::info(AppLogCategory::solver,
                            "Drag intent solve did not converge (error=" + dragErrorText(result.totalError) +
                                "); running free convergence fallback.");
        }
    }
    if (!converged) runDragSolve(model, 200, 1e-8, "drag release fallback convergence");
    model.sync().syncAllSketches3Dto2D();
    if (twin) {
        model.planes().flushCurrentSketch();
        const auto anchors = SketchDragReplayService::computeAnchorPointsIfNeeded(
            point, *twin, preDragSnapshot, model.sketchStore().allSketchStorage(), *owner, model.objectPropertyMapper(),
            [&model](const std::string& context) { runDragSolve(model, 200, 1e-8, context); },
            [&model] { model.sync().syncAllSketches3Dto2D(); });
        if (model.replay().isUILoggingEnabled()) {
            model.commandLogger()->sketchEdits().logDraggedPointUpdate(*point, *twin, anchors);
            settleOnWrittenCoordinates(model, *owner, *twin, anchors);
        }
    }
    point->setDragStartPosition(std::nullopt);
    model.areaRefresh().releaseAreaDetection();
    if (model.areaRefresh().areaDetectionDeferredDuringDrag()) model.updateAreaDetection(false);
    model.bodyMeshing().reevaluateParametricBodies();
    model.solving().refreshSketchDiagnostics();
}

}  // namespace brenmoor::SketchPointDrag
