/*
 * Builds ellipses from two foci and a point on the curve, either picked directly or computed from
 * three points and a width position. Both ways meet in commitEllipse, which pins the points, makes
 * the 3D ellipse, has it written and only then stores everything. When the write is refused, the
 * design goes back to a checkpoint and the caller stops. After a success the caller ties points to
 * the curve before it refreshes areas and names, and only the three-point way starts a solve.
 */
#include "Sketch/Tools/SketchEllipseTools.hpp"

#include <array>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchDesignCheckpoint.hpp"
#include "Sketch/Tools/SketchHitTesting.hpp"
#include "Sketch/Tools/SketchPointConstraints.hpp"
#include "Sketch/Tools/SketchStrictLogging.hpp"
#include "Sketch/Tools/SketchToolGeometry.hpp"
#include "Sketch/Tools/SketchToolRollback.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

bool SketchEllipseTools::finalizeEllipse(const std::shared_ptr<Point2D>& focus1, const std::shared_ptr<Point2D>& focus2,
                                         const std::shared_ptr<Point2D>& point, bool isConstruction, double viewScale) {
    std::array<std::shared_ptr<Point2D>, 3> resolved = {focus1, focus2, point};
    // Reads each position, so none of the three may be null. A snapped pick is replaced here and
    // the caller's point is not used further.
    for (auto& each : resolved)
        if (auto found = hitTesting_.findNearbyPoint(each->p, viewScale)) each = found;
    const auto ellipse = commitEllipse(resolved[0], resolved[1], resolved[2], isConstruction, "ellipse creation");
    if (!ellipse) return false;
    // Ties the resolved point, the one the ellipse was built on, which need not be the point
    // passed in.
    SketchPointConstraints::ensurePointOnEllipseConstraint(*model_, resolved[2], ellipse, true);
    model_->updateAreaDetection(false);
    model_->initializeStateManagement();
    return true;
}

bool SketchEllipseTools::finalizeThreePointEllipse(const std::shared_ptr<Point2D>& point1, bool point1IsExisting,
                                                   const std::shared_ptr<Point2D>& point2, bool point2IsExisting,
                                                   const std::shared_ptr<Point2D>& point3, bool point3IsExisting,
                                                   const Point2& dimensionPoint, bool isConstruction) {
    const auto shape = SketchToolGeometry::computeEllipseFrom4Points(point1->p, point2->p, point3->p, dimensionPoint);
    // These points have no 3D twin yet. commitEllipse pins them after its checkpoint, so a refusal
    // removes the twins again.
    const auto made = [](const Point2& at) { return Point2D::create(CoordinateSnapping::snap(Point2(at))); };
    const auto onEllipse = made(shape.pointOnEllipse);
    const std::array picks = {
        std::pair{point1, point1IsExisting}, std::pair{point2, point2IsExisting}, std::pair{point3, point3IsExisting}};
    // The shape is already computed, so temporary picks are no longer needed. They go before the
    // commit takes its checkpoint, and a refused ellipse does not bring them back.
    for (const auto& [pick, existing] : picks)
        if (!existing) SketchToolRollback::dropMadePoint(*model_, pick);
    const auto ellipse = commitEllipse(
        made(shape.focus1), made(shape.focus2), onEllipse, isConstruction, "three-point ellipse creation");
    if (!ellipse) return false;
    SketchPointConstraints::ensurePointOnEllipseConstraint(*model_, onEllipse, ellipse, true);
    // Existing picks need not lie exactly on the rounded ellipse, so the constraints are added
    // before the solve below starts.
    for (const auto& [pick, existing] : picks)
        if (existing) SketchPointConstraints::ensurePointOnEllipseConstraint(*model_, pick, ellipse, true);
    model_->updateAreaDetection(false);
    model_->initializeStateManagement();
    model_->solving().optimizeConstraintsAsync(true);
    return true;
}

std::shared_ptr<Ellipse2D> SketchEllipseTools::commitEllipse(const std::shared_ptr<Point2D>& focus1,
                                                             const std::shared_ptr<Point2D>& focus2,
                                                             const std::shared_ptr<Point2D>& point, bool isConstruction,
                                                             const char* context) {
    SketchModel& model = *model_;
    // Taken before the pinning: 3D points made for this ellipse are newer than the mark and go on
    // a rollback, while those of existing points are older and stay.
    const SketchDesignCheckpoint checkpoint(model.design());
    for (const auto& each : {focus1, focus2, point}) model.counterparts3D().ensurePointPinnedToActivePlane(each);
    auto ellipse = Ellipse2D::create(focus1, focus2, point);
    ellipse->isConstruction = isConstruction;
    ellipse->convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    auto& logger = *model.commandLogger();
    const bool written = SketchStrictLogging::performStrictCommandLogging(
        model, context, [&] { checkpoint.rollback(); }, [&] { logger.sketchEdits().tryLogEllipse2D(*ellipse); });
    if (!written) return nullptr;
    // The store is filled only now because the checkpoint cannot undo it.
    for (const auto& each : {focus1, focus2, point}) model.sketchStore().addPointToStorage(each);
    model.sketchStore().addEllipseToStorage(ellipse);
    return ellipse;
}

}  // namespace brenmoor
