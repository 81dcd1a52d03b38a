/*
 * Makes a sketch point lie on a line, circle, arc or ellipse by adding a constraint between the 3D
 * counterparts of the two. The public calls are thin: each passes its point and curve to one
 * template, with a constant holding what is particular to that curve. The template gets the 3D
 * elements, looks for an equal constraint in the design, composes the script line, creates the
 * constraint and appends the line last. In that order, a name that cannot be had stops the work
 * before a constraint is added.
 */
#include "Sketch/Tools/SketchPointConstraints.hpp"

#include <optional>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor::SketchPointConstraints {

namespace {

// What differs between the four operations: the constraint class, the curve's
// 3D element, the keyword of the curve in the script line and the context of
// a failure.
template <typename ConstraintType, typename Curve, typename Twin>
struct PointOnCurveKind {
    // A function pointer, because the 2D classes keep their 3D element in fields of different
    // names and kinds. The result may be null.
    std::shared_ptr<Twin> (*twinOf)(const Curve&);
    // Lets the duplicate search read the curve out of whichever constraint class is in use.
    const std::shared_ptr<Twin> ConstraintType::*curveField;
    const char* command;
    const char* curveKeyword;
    const char* context;
};

// Returns the constraint only when this call made it. Null covers a missing input, a constraint
// that already stood and a failed naming alike, so a caller cannot read null as "not on the
// curve".
template <typename ConstraintType, typename Curve, typename Twin>
std::shared_ptr<ConstraintType> ensurePointOnCurve(SketchModel& model, const std::shared_ptr<Point2D>& point,
                                                   const std::shared_ptr<Curve>& curve, bool shouldLog,
                                                   const PointOnCurveKind<ConstraintType, Curve, Twin>& kind) {
    auto design = model.design();
    if (!design || !point || !curve) return nullptr;
    // Both calls must come before the 3D elements are read below, since a freshly drawn point or
    // curve may have none yet.
    model.counterparts3D().ensurePointPinnedToActivePlane(point);
    model.counterparts3D().ensure3DExists(curve);
    const auto point3D = point->point3D.lock();
    const auto twin = kind.twinOf(*curve);
    if (!point3D || !twin) return nullptr;
    // Compares the 3D elements by identity, not by position: another point at the same coordinates
    // does not count as a duplicate.
    const bool exists = design->withStateLock([&] {
        for (const auto& constraint : design->constraints()) {
            const auto* same = constraintAs<ConstraintType>(constraint.get());
            if (same && same->point == point3D && same->*kind.curveField == twin) return true;
        }
        return false;
    });
    if (exists) return nullptr;
    // Stays empty when no line is wanted; the constraint is then created all the same.
    std::optional<std::string> line;
    if (shouldLog && model.replay().isUILoggingEnabled()) {
        try {
            const std::string pointName = model.naming().requireSymbolName(*point);
            const std::string curveName = model.naming().requireSymbolName(*curve);
            // A point named p1 and a circle named c1 give "cad.pointoncircle(point=p1,
            // circle=c1)".
            line = std::string(kind.command) + "(point=" + pointName + ", " + kind.curveKeyword + "=" + curveName + ")";
        } catch (const std::exception& error) {
            const CADCommandLoggerError converted = CADCommandLoggerError::from(error);
            model.commandLogger()->recordError(converted);
            AppLogger::log(AppLogLevel::error, AppLogCategory::command,
                           std::string("While handling ") + kind.context + ": " + converted.description());
            // Leaving before the creation keeps the design free of a constraint that the script
            // would lack.
            return nullptr;
        }
    }
    auto constraint = ConstraintType::create(design, twin, point3D);
    // Appended after the creation, so that an exception thrown there leaves no line behind for a
    // constraint that was never made.
    if (line) model.commandLogger()->appendCommand(std::move(*line));
    return constraint;
}

// The line holds its 3D element weakly, so this gives null once that element is gone.
std::shared_ptr<Line3D> twinOfLine(const Line2D& line) { return line.line3D.lock(); }
std::shared_ptr<Circle3D> twinOfCircle(const Circle2D& circle) { return circle.circle3D; }
// An arc's 3D element is a Circle3D, which is why arcs can share the circle's constraint class and
// script command.
std::shared_ptr<Circle3D> twinOfArc(const Arc2D& arc) { return arc.arc3D; }
std::shared_ptr<Ellipse3D> twinOfEllipse(const Ellipse2D& ellipse) { return ellipse.ellipse3D; }

const PointOnCurveKind<PointLineCoincidentConstraint, Line2D, Line3D> pointOnLineKind{
    twinOfLine, &PointLineCoincidentConstraint::line, "cad.pointlinecoincident", "line",
    "point-line coincidence logging"};
const PointOnCurveKind<PointOnCircleConstraint, Circle2D, Circle3D> pointOnCircleKind{
    twinOfCircle, &PointOnCircleConstraint::circle, "cad.pointoncircle", "circle", "point-on-circle logging"};
// Differs from the circle kind only in how the 3D element is reached and in the context of a
// failure.
const PointOnCurveKind<PointOnCircleConstraint, Arc2D, Circle3D> pointOnArcKind{
    twinOfArc, &PointOnCircleConstraint::circle, "cad.pointoncircle", "circle", "point-on-arc logging"};
const PointOnCurveKind<PointOnEllipseConstraint, Ellipse2D, Ellipse3D> pointOnEllipseKind{
    twinOfEllipse, &PointOnEllipseConstraint::ellipse, "cad.pointonellipse", "ellipse", "point-on-ellipse logging"};

}  // namespace

// Compares the variables, not their values: two points that both sit at (5, 5, 0) on variables of
// their own are different, as a solve can part them. A point without a 3D element matches only
// itself.
bool pointsRepresentSameGeometry(const Point2D& first, const Point2D& second) {
    if (&first == &second) return true;
    const auto a = first.point3D.lock(), b = second.point3D.lock();
    if (!a || !b) return false;
    return a == b || (a->refX == b->refX && a->refY == b->refY && a->refZ == b->refZ);
}

std::shared_ptr<PointLineCoincidentConstraint> ensurePointLineCoincidentConstraint(
    SketchModel& model, const std::shared_ptr<Point2D>& point, const std::shared_ptr<Line2D>& line,
    bool shouldLogAuxiliaryCommand) {
    if (!point || !line) return nullptr;
    // The ends define the line, so a constraint holding one of them on it would add nothing. The
    // null check above has to come first because both objects are dereferenced here.
    if (pointsRepresentSameGeometry(*point, *line->point1) || pointsRepresentSameGeometry(*point, *line->point2))
        return nullptr;
    return ensurePointOnCurve(model, point, line, shouldLogAuxiliaryCommand, pointOnLineKind);
}

// There are no end points to rule out, so the null checks are left to the template, which makes
// them before it touches the model.
std::shared_ptr<PointOnCircleConstraint> ensurePointOnCircleConstraint(SketchModel& model,
                                                                       const std::shared_ptr<Point2D>& point,
                                                                       const std::shared_ptr<Circle2D>& circle,
                                                                       bool shouldLogAuxiliaryCommand) {
    return ensurePointOnCurve(model, point, circle, shouldLogAuxiliaryCommand, pointOnCircleKind);
}

std::shared_ptr<PointOnEllipseConstraint> ensurePointOnEllipseConstraint(SketchModel& model,
                                                                         const std::shared_ptr<Point2D>& point,
                                                                         const std::shared_ptr<Ellipse2D>& ellipse,
                                                                         bool shouldLogAuxiliaryCommand) {
    return ensurePointOnCurve(model, point, ellipse, shouldLogAuxiliaryCommand, pointOnEllipseKind);
}

// The result is dropped, so the caller cannot tell a new constraint from one that already stood.
void ensurePointOnArc(SketchModel& model, const std::shared_ptr<Point2D>& point, const std::shared_ptr<Arc2D>& arc) {
    ensurePointOnCurve(model, point, arc, true, pointOnArcKind);
}

}  // namespace brenmoor::SketchPointConstraints
