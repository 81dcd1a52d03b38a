/*
 * Turns pointer gestures and picked points into circles of the sketch model. The centre-and-radius
 * way works on one live circle from the press to its finish or cancellation; it is in the store
 * and the design all along, so giving it up means removing it piece by piece. The other two ways
 * compute centre and radius first and share one commit, which stores the circle only after it is
 * written and otherwise returns the design to a checkpoint. Points without a name count as made by
 * the live gesture, so existing geometry must be named before the press makes anything.
 */
#include "Sketch/Tools/SketchCircleTools.hpp"

#include <cmath>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Design.hpp"
#include "Sketch/Elements/Circle2D.hpp"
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

namespace {

// A radius that rounds to nothing draws no circle.
constexpr double circleToolMinimumRadius = 1e-6;

// Runs last in the two computed ways, after their point-on-circle constraints are added, so that
// the background solve works with them. The centre-and-radius way adds no constraint and does not
// come here.
void settleCircleCommit(SketchModel& model) {
    model.updateAreaDetection(false);
    model.initializeStateManagement();
    model.solving().optimizeConstraintsAsync(true);
}

}  // namespace

std::shared_ptr<Circle2D> SketchCircleTools::startCircle(const Point2& at, double viewScale) {
    SketchModel& model = *model_;
    // Names the sketch's existing geometry on first use: afterwards, a centre
    // without a name is one this gesture made.
    model.initializeStateManagement();
    // The search takes the raw position. Only a new centre is rounded, so with no point near,
    // 3.14159 becomes 3.14.
    auto center = hitTesting_.findNearbyPoint(at, viewScale);
    if (!center) {
        center = Point2D::create(CoordinateSnapping::snap(Point2(at)));
        model.counterparts3D().ensurePointPinnedToActivePlane(center);
    }
    // Radius 0 holds the place until the pointer moves. finalizeCircle refuses it, so a press
    // without a drag leaves no circle.
    auto circle = Circle2D::create(center, 0);
    circle->convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    model.sketchStore().addPointToStorage(center);
    model.sketchStore().addCircleToStorage(circle);
    return circle;
}

void SketchCircleTools::updateCircle(const std::shared_ptr<Circle2D>& circle, const Point2& at) {
    if (!circle) return;
    const Point2 s = CoordinateSnapping::snap(Point2(at));
    // The distance is rounded as well as the pointer position: from a centre at (0, 0), a pointer
    // at (1.001, 1) goes to (1, 1), and the distance 1.4142 becomes the radius 1.41.
    circle->radius = CoordinateSnapping::snap((circle->center->p - s).norm());
    circle->convert2Dto3D(model_->design(), model_->plane(), model_->frame().sketch2world);
    model_->didChange.markChanged();
}

bool SketchCircleTools::finalizeCircle(const std::shared_ptr<Circle2D>& circle, double viewScale) {
    if (!circle) return false;
    SketchModel& model = *model_;
    const auto found = hitTesting_.findNearbyPoint(circle->center->p, viewScale);
    // The search starts at the centre's own position and can return the centre itself; without the
    // second test it would be replaced by itself and then dropped.
    if (found && found != circle->center) {
        // The 3D circle is built again on the new centre; the old centre, if
        // the gesture made it, leaves nothing behind.
        const auto old = circle->center;
        // Asked while the old centre is still untouched, because only a centre without a name may
        // be dropped below.
        const bool oldWasMade = SketchToolRollback::isUnnamed(*model_, old);
        circle->center = found;
        SketchToolRollback::removeCircleTwin(*model.design(), *circle);
        if (oldWasMade) SketchToolRollback::dropMadePoint(model, old);
    }
    // Asked again, since the centre may now be the found point. A named centre has to survive a
    // refusal.
    const bool centerWasMade = SketchToolRollback::isUnnamed(*model_, circle->center);
    // The negated comparison also refuses a NaN radius, which a plain less-or-equal test would let
    // through.
    if (!(circle->radius > circleToolMinimumRadius)) {
        takeBack(circle, centerWasMade);
        model.didChange.markChanged();
        return false;
    }
    model.counterparts3D().ensurePointPinnedToActivePlane(circle->center);
    circle->convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    auto& logger = *model.commandLogger();
    // The first callable undoes the gesture when the script refuses the circle, the second writes
    // it. The undo uses the flag taken before the write, so it does not depend on what the write
    // does to names.
    const bool written = SketchStrictLogging::performStrictCommandLogging(
        model, "circle creation", [&] { takeBack(circle, centerWasMade); },
        [&] { logger.sketchEdits().tryLogCircle2D(*circle); });
    if (written) model.updateAreaDetection(false);
    return written;
}

// A centre the press snapped to has a name and stays in the sketch; one the press made goes with
// the circle.
void SketchCircleTools::cancelCircle(const std::shared_ptr<Circle2D>& circle) {
    if (!circle) return;
    takeBack(circle, SketchToolRollback::isUnnamed(*model_, circle->center));
    model_->didChange.markChanged();
}

// Works on the two ends alone: (0, 0) and (4, 3) give the centre (2, 1.5) and the radius 2.5.
// Centre and radius are rounded separately, so an existing end may lie slightly off at first: (0,
// 0) and (1, 1) give the radius 0.71 where the ends are 0.7071 from the centre. The constraints
// and the solve that follows close such gaps.
bool SketchCircleTools::finalizeDiameterCircle(const std::shared_ptr<Point2D>& point1, bool point1IsExisting,
                                               const Point2& point2, const std::shared_ptr<Point2D>& existingPoint2,
                                               bool isConstruction) {
    const Point2 p2 = existingPoint2 ? existingPoint2->p : CoordinateSnapping::snap(Point2(point2));
    const Point2 p1 = point1->p;
    const Point2 center = CoordinateSnapping::snap(Point2((p1 + p2) / 2));
    const double radius = CoordinateSnapping::snap((p1 - p2).norm() * 0.5);
    if (!(radius > circleToolMinimumRadius)) return false;
    const auto circle = commitCircle(center, radius, isConstruction, "diameter circle creation");
    if (!circle) return false;
    // Reached only when the circle stands; the returns above leave the first end as the caller
    // passed it.
    if (point1IsExisting)
        SketchPointConstraints::ensurePointOnCircleConstraint(*model_, point1, circle, true);
    else
        SketchToolRollback::dropMadePoint(*model_, point1);
    if (existingPoint2) SketchPointConstraints::ensurePointOnCircleConstraint(*model_, existingPoint2, circle, true);
    settleCircleCommit(*model_);
    return true;
}

bool SketchCircleTools::finalizeThreePointCircle(const std::shared_ptr<Point2D>& point1, bool point1IsExisting,
                                                 const std::shared_ptr<Point2D>& point2, bool point2IsExisting,
                                                 const Point2& point3, const std::shared_ptr<Point2D>& existingPoint3,
                                                 bool isConstruction) {
    const Point2 p3 = existingPoint3 ? existingPoint3->p : point3;
    // The circle is computed from unrounded input and only its result is rounded. For (0, 0), (4,
    // 0) and (0, 3) the centre is (2, 1.5) and the radius 2.5.
    const auto through = SketchToolGeometry::circumscribedCircle(point1->p, point2->p, p3);
    if (!through) return false;
    const auto circle = commitCircle(CoordinateSnapping::snap(Point2(through->center)),
                                     CoordinateSnapping::snap(through->radius), isConstruction,
                                     "three-point circle creation");
    if (!circle) return false;
    if (!point1IsExisting) SketchToolRollback::dropMadePoint(*model_, point1);
    if (!point2IsExisting) SketchToolRollback::dropMadePoint(*model_, point2);
    // The third flag is the null test itself, so a missing third point never reaches the
    // constraint call.
    for (const auto& [point, existing] : {std::pair{point1, point1IsExisting}, std::pair{point2, point2IsExisting},
                                          std::pair{existingPoint3, existingPoint3 != nullptr}})
        if (existing) SketchPointConstraints::ensurePointOnCircleConstraint(*model_, point, circle, true);
    settleCircleCommit(*model_);
    return true;
}

// The checkpoint is taken before the centre gets its 3D point, so a rollback covers that point and
// the 3D circle. It covers the design alone, which is why the store is not touched until the write
// has succeeded.
std::shared_ptr<Circle2D> SketchCircleTools::commitCircle(const Point2& center, double radius, bool isConstruction,
                                                          const char* context) {
    SketchModel& model = *model_;
    const SketchDesignCheckpoint checkpoint(model.design());
    auto centerPoint = Point2D::create(center);
    model.counterparts3D().ensurePointPinnedToActivePlane(centerPoint);
    auto circle = Circle2D::create(centerPoint, radius);
    circle->isConstruction = isConstruction;
    circle->convert2Dto3D(model.design(), model.plane(), model.frame().sketch2world);
    auto& logger = *model.commandLogger();
    const bool written = SketchStrictLogging::performStrictCommandLogging(
        model, context, [&] { checkpoint.rollback(); }, [&] { logger.sketchEdits().tryLogCircle2D(*circle); });
    if (!written) return nullptr;
    model.sketchStore().addPointToStorage(centerPoint);
    model.sketchStore().addCircleToStorage(circle);
    return circle;
}

// Undoes the live circle only; commitCircle has its checkpoint for this. The circle leaves the
// store and the design before its centre is dropped, so the centre is no longer in use by it.
void SketchCircleTools::takeBack(const std::shared_ptr<Circle2D>& circle, bool centerWasMade) {
    SketchModel& model = *model_;
    model.sketchStore().removeCircleFromStorage(circle);
    SketchToolRollback::removeCircleTwin(*model.design(), *circle);
    if (centerWasMade) SketchToolRollback::dropMadePoint(model, circle->center);
}

}  // namespace brenmoor
