/*
 * Rounds the corner shared by two lines or arcs. filletCorner checks the corner and radius first,
 * then adds the tangent points and center, has each leg replaced by a shortened copy, and creates
 * the fillet arc between them. Tangency and radius are then set on the 3D circle, the old legs and
 * the unused corner leave the sketch and design, and a solve brings the 2D geometry up to date.
 * The old legs go last because the copies are built from them and take over their 3D twins.
 */
#include <mutex>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Constraints/CircleTangentCircle.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Sphere3D.hpp"
#include "Design/OptimizationService.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/Services/SketchFilletGeometry.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchEdits.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchPointConstraints.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

void warnFillet(const std::string& message) { AppLogger::log(AppLogLevel::warning, AppLogCategory::sketch, message); }

// The leg's copy whose corner end is the new point, added to the active
// plane. A line keeps its Line3D (and with it constraints such as
// horizontal), the corner's 3D point swapped for the new one's; an arc shares
// its circle.
std::shared_ptr<Element2D> retractFilletElement(SketchModel& model, const std::shared_ptr<Element2D>& element,
                                                const std::shared_ptr<Point2D>& corner,
                                                const std::shared_ptr<Point2D>& newPoint,
                                                const Eigen::Matrix4d& sketch2world) {
    if (auto line = elementAs<Line2D>(element)) {
        // The new point takes the place of the corner, so the line keeps its direction. With the
        // corner (0,0) as point1, point2 at (10,0) and the new point at (2,0), the copy runs from
        // (2,0) to (10,0).
        const bool cornerIsFirst = line->point1 == corner;
        auto copy = cornerIsFirst ? Line2D::create(newPoint, line->point2) : Line2D::create(line->point1, newPoint);
        copy->isConstruction = line->isConstruction;
        model.sketchStore().addLineToStorage(copy);
        model.counterparts3D().ensurePointPinnedToActivePlane(copy->point1);
        model.counterparts3D().ensurePointPinnedToActivePlane(copy->point2);
        // Read only after the pins above, since pinning can give the new point its Point3D.
        const auto twin = line->line3D.lock();
        const auto corner3D = corner->point3D.lock();
        const auto new3D = newPoint->point3D.lock();
        if (twin && corner3D && new3D) {
            std::lock_guard lock(model.design()->stateLock());
            // The Line3D may hold the corner at either end, so both are compared by identity.
            if (twin->p1 == corner3D) twin->p1 = new3D;
            if (twin->p2 == corner3D) twin->p2 = new3D;
            copy->line3D = twin;
        } else {
            // With one of the three twins gone the copy is converted on its own, and filletCorner
            // later deletes an old Line3D that neither copy uses.
            copy->convert2Dto3D(model.design(), model.plane(), sketch2world);
        }
        return copy;
    }
    if (auto arc = elementAs<Arc2D>(element)) {
        const bool cornerIsStart = arc->startPoint == corner;
        // Start and end keep their roles because the clockwise flag is copied: swapping them would
        // describe the other part of the circle.
        auto copy = Arc2D::create(arc->center, cornerIsStart ? newPoint : arc->startPoint,
                                  cornerIsStart ? arc->endPoint : newPoint, arc->clockwise);
        copy->arc3D = arc->arc3D;
        copy->isConstruction = arc->isConstruction;
        model.sketchStore().addArcToStorage(copy);
        SketchPointConstraints::ensurePointOnArc(model, newPoint, copy);
        return copy;
    }
    // The element itself goes back as its own replacement. The removal step in filletCorner
    // handles only lines and arcs, so it stays in the plane.
    warnFillet("Fillet: unsupported element type " + element->typeName() + " — leaving unretracted.");
    return element;
}

// Ties the fillet circle to one leg, with the constraint chosen by the leg's kind. The internal
// flag matters only between two circles; a line passes its tangent point instead. A leg without a
// 3D twin, or of another kind, gets no tangency.
void addFilletTangency(Design& design, const std::shared_ptr<Design>& owner,
                       const std::shared_ptr<Circle3D>& filletCircle, const Element2D& replacement,
                       const Point2D& tangentPoint, bool internal) {
    if (const auto* line = elementAs<Line2D>(&replacement)) {
        const auto twin = line->line3D.lock();
        if (!twin) return;
        std::lock_guard lock(design.stateLock());
        CircleTangentLine::create(owner, filletCircle, twin, tangentPoint.point3D.lock());
    } else if (const auto* arc = elementAs<Arc2D>(&replacement)) {
        if (!arc->arc3D) return;
        std::lock_guard lock(design.stateLock());
        CircleTangentCircle::create(owner, filletCircle, arc->arc3D, internal);
    }
}

// A name passed in wins; otherwise names the arc already has are tried in turn, and only when none
// is found is a new one asked for with the prefix "a".
std::string filletArcName(SketchModel& model, Arc2D& arc, const std::optional<std::string>& arcName) {
    if (arcName) return *arcName;
    auto& logger = *model.commandLogger();
    if (auto name = SketchNaming::readScriptSymbolName(&arc)) return *name;
    if (auto name = logger.existingVariableName(arc)) return *name;
    if (auto name = logger.findVariableNameBy3DRef(arc)) return *name;
    return logger.variableName(arc, "a");
}

}  // namespace

std::optional<SketchEdits::FilletOutcome> SketchEdits::filletCorner(const std::shared_ptr<Element2D>& element1,
                                                                    const std::shared_ptr<Element2D>& element2,
                                                                    double radius,
                                                                    const std::optional<std::string>& arcName) {
    const auto owner = model_.design();
    if (!owner || !element1 || !element2) return std::nullopt;
    const auto corner = SketchFilletGeometry::sharedCorner(*element1, *element2);
    if (!corner) {
        warnFillet("Fillet: the two elements do not share an endpoint.");
        return std::nullopt;
    }
    // Both checks come before the first change, so an empty result means that the sketch and
    // design are as they were.
    const auto fillet = SketchFilletGeometry::validatedFillet(*element1, *element2, *corner, radius);
    if (!fillet) {
        warnFillet("Fillet: radius " + NumericFormatting::pythonRepr(radius) + " does not fit this corner.");
        return std::nullopt;
    }

    const auto start = Point2D::create(fillet->tangentPoint1);
    const auto end = Point2D::create(fillet->tangentPoint2);
    const auto center = Point2D::create(fillet->center);
    // The points need their Point3D before the legs are shortened, because a line's twin is moved
    // over to it.
    for (const auto& point : {start, end, center}) {
        model_.sketchStore().addPointToStorage(point);
        model_.counterparts3D().ensurePointPinnedToActivePlane(point);
    }
    const Eigen::Matrix4d sketch2world = model_.frame().sketch2world;

    // The copies and the arc are steps of one fillet, so internal logging is off while they are
    // made.
    const auto [new1, new2, arc] = model_.replay().withInternalLoggingSuppressed([&] {
        auto first = retractFilletElement(model_, element1, corner, start, sketch2world);
        auto second = retractFilletElement(model_, element2, corner, end, sketch2world);
        model_.initializeStateManagement();
        auto made =
            model_.geometryFactory().createArc2D(center, start, end, fillet->clockwise, model_.plane(), arcName);
        return std::tuple{first, second, made};
    });

    // The script's fillet call makes these points itself: a later edit binds
    // them by name instead of defining them.
    const std::string name = filletArcName(model_, *arc, arcName);
    // An arc named "a3" gives "a3_start", "a3_end" and "a3_center".
    model_.commandLogger()->setDerivedVariableName(*start, name + "_start");
    model_.commandLogger()->setDerivedVariableName(*end, name + "_end");
    model_.commandLogger()->setDerivedVariableName(*center, name + "_center");

    if (const auto circle = arc->arc3D) {
        for (const auto& point : {start, end}) {
            const auto point3D = point->point3D.lock();
            std::lock_guard lock(owner->stateLock());
            // Creating the arc may already have bound its ends to the circle, so a second
            // constraint is avoided.
            if (point3D && !owner->hasPointOnCircleConstraint(point3D, circle)) {
                PointOnCircleConstraint::create(owner, circle, point3D);
            }
        }
        addFilletTangency(*owner, owner, circle, *new1, *start, fillet->internalTangency1);
        addFilletTangency(*owner, owner, circle, *new2, *end, fillet->internalTangency2);
        // The radius is set to the requested value and then fixed; left free, the solve below
        // could meet the tangencies by changing it.
        owner->variables().setVariableValue(circle->sphere->refRadius, radius);
        std::lock_guard lock(owner->stateLock());
        owner->variables().fixVar(circle->sphere->refRadius);
    }

    const auto corner3D = corner->point3D.lock();
    for (const auto& old : {element1, element2}) {
        if (auto line = elementAs<Line2D>(old)) {
            const auto twin = line->line3D.lock();
            model_.sketchStore().removeLineFromStorage(line);
            // True when the replacement took over this Line3D. Deleting it then would take the
            // shortened line's twin and its constraints along.
            const auto keptBy = [&](const std::shared_ptr<Element2D>& replacement) {
                const auto* copy = elementAs<Line2D>(replacement.get());
                return copy && copy->line3D.lock() == twin;
            };
            if (twin && !keptBy(new1) && !keptBy(new2)) {
                std::lock_guard lock(owner->stateLock());
                owner->removeElementWithDirectConstraints(twin);
            }
        } else if (auto oldArc = elementAs<Arc2D>(old)) {
            if (oldArc->arc3D && corner3D) {
                for (const auto& constraint : owner->constraints()) {
                    const auto* onCircle = constraintAs<PointOnCircleConstraint>(constraint.get());
                    if (onCircle && onCircle->point == corner3D && onCircle->circle == oldArc->arc3D) {
                        owner->removeConstraint(constraint);
                    }
                }
            }
            model_.sketchStore().removeArcFromStorage(oldArc);
        }
    }
    // Asked only after both old legs have left the store, as they would still count as users. A
    // corner that a third element uses stays, with its 3D point.
    if (!model_.sketchStore().pointIsReferencedByGeometry(*corner)) {
        model_.sketchStore().removePointFromStorage(corner);
        if (corner3D) {
            std::lock_guard lock(owner->stateLock());
            owner->removeElementWithDirectConstraints(corner3D);
        }
    }

    // The order counts: the solve moves the 3D geometry, the sync carries the result into the 2D
    // points, and area detection then works from those.
    model_.solving().supersedeBackgroundSolve();
    model_.optimizationService()->optimize(OptimizationSettings{}, "applying corner fillet", true);
    model_.sync().sync3Dto2D();
    model_.updateAreaDetection(false);
    // The copies stand in the order of the arguments; callers must go on with them, as the old
    // lines and arcs are out of the store.
    return FilletOutcome{arc, new1, new2};
}

}  // namespace brenmoor
