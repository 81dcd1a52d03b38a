// Circles, ellipses, splines, arcs and the points where a line touches a
// circle or an ellipse.

#include <cmath>

#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/SketchElementCommands.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor {

namespace {

// One fixed coordinate is enough: a point with only its x fixed counts as fixed, although y and z
// could still move.
bool hasFixedCoordinate(const Design& design, const Point3D& point) {
    return design.variables().isVariableFixed(point.refX) || design.variables().isVariableFixed(point.refY) ||
           design.variables().isVariableFixed(point.refZ);
}

// What the two tangent-point commands do differently, by curve.
struct CircleTangent {
    using Curve = Circle2D;
    // Used only to word the error messages.
    static constexpr const char* kind = "circle";
    // The curve owns its twin through a shared pointer, unlike Line2D, whose twin is held weakly
    // and has to be locked.
    static std::shared_ptr<Circle3D> twin(const Circle2D& circle) { return circle.circle3D; }
    static std::shared_ptr<CircleTangentLine> tangency(const std::shared_ptr<Design>& design,
                                                       const std::shared_ptr<Circle3D>& circle,
                                                       const std::shared_ptr<Line3D>& line) {
        return CircleTangentLine::create(design, circle, line);
    }
    static void holdOnCurve(const std::shared_ptr<Design>& design, const std::shared_ptr<Circle3D>& circle,
                            const std::shared_ptr<Point3D>& point) {
        PointOnCircleConstraint::create(design, circle, point);
    }
};

// Must offer the same names as CircleTangent, because placeTangentPointDirectly reaches the curve
// type, the message word, the twin, the tangency and the hold through its Kind parameter. A
// further kind of curve needs the same set.
struct EllipseTangent {
    using Curve = Ellipse2D;
    static constexpr const char* kind = "ellipse";
    static std::shared_ptr<Ellipse3D> twin(const Ellipse2D& ellipse) { return ellipse.ellipse3D; }
    static std::shared_ptr<EllipseTangentLine> tangency(const std::shared_ptr<Design>& design,
                                                        const std::shared_ptr<Ellipse3D>& ellipse,
                                                        const std::shared_ptr<Line3D>& line) {
        return EllipseTangentLine::create(design, ellipse, line);
    }
    static void holdOnCurve(const std::shared_ptr<Design>& design, const std::shared_ptr<Ellipse3D>& ellipse,
                            const std::shared_ptr<Point3D>& point) {
        PointOnEllipseConstraint::create(design, ellipse, point);
    }
};

// Without a sketch model: the tangency, the point at the anchor (else at the
// tangency's candidate) with its 3D twin, and the point held on the line and
// the curve. The point is neither held on the plane nor put into a sketch. A
// failure takes the new tangency out again; elements converted on the way
// stay.
template <typename Kind>
std::shared_ptr<Point2D> placeTangentPointDirectly(const std::string& name, typename Kind::Curve& curve, Line2D& line,
                                                   const std::optional<Eigen::Vector2d>& anchor,
                                                   const std::shared_ptr<Design>& design,
                                                   const std::shared_ptr<Plane3D>& plane) {
    // Builds the error without throwing it, so both places that need it share one message and the
    // throw stays visible where it happens.
    const auto cannotPrepare = [] {
        return CADCommandError::invalidReference(std::string("Cannot prepare 3D geometry for ") + Kind::kind +
                                                 " tangent anchor");
    };
    // Callers pass the context's current plane unchecked, so a null one is caught here before its
    // frame is read.
    if (!plane) throw cannotPrepare();
    const auto sketch2world = plane->localFrame().sketch2world;
    // Converts only what has no twin yet. An existing twin is kept, so constraints already made on
    // it go on applying to the geometry used here.
    if (!Kind::twin(curve)) curve.convert2Dto3D(design, plane, sketch2world);
    if (line.line3D.expired()) line.convert2Dto3D(design, plane, sketch2world);
    // Read after the conversions, since those are what fill the twins in. The lock also keeps the
    // line's twin alive for the rest of the function.
    const auto curve3D = Kind::twin(curve);
    const auto line3D = line.line3D.lock();
    if (!curve3D || !line3D) throw cannotPrepare();

    // The tangency is made before the position is known because it is also the source of the
    // candidate. That is why the failures further down have to remove it again.
    const auto tangency = Kind::tangency(design, curve3D, line3D);
    // An anchor from the script wins, and the candidate is asked for only without one. The anchor
    // is taken as given, not checked against the line or the curve; the two constraints at the end
    // are what tie the point to them.
    std::optional<Eigen::Vector2d> position = anchor;
    if (!position) {
        if (const auto candidate = tangency->projectedTangencyCandidate(*plane)) {
            // The candidate is asked for relative to the plane, so its first two components serve
            // as the 2D position.
            position = Eigen::Vector2d(candidate->tangentPoint[0], candidate->tangentPoint[1]);
        }
    }
    if (!position) {
        // Without this the design would keep a tangency for a command that reported failure.
        design->removeConstraint(tangency);
        throw CADCommandError::invalidReference(std::string("Unable to determine tangent point for ") + Kind::kind +
                                                "-line pair");
    }
    const auto point = Point2D::create(position->x(), position->y());
    // Gives the point its script name and its 3D twin. The constraints below work on twins, so
    // they cannot be made before this.
    SketchElementCommands::placeDirectly(*point, name, design, plane);
    const auto point3D = point->point3D.lock();
    if (!point3D) {
        design->removeConstraint(tangency);
        throw CADCommandError::invalidReference("Failed to materialize tangent point in 3D");
    }
    // From here on nothing in this function throws an error of its own, so the tangency stays and
    // learns which point marks the contact.
    tangency->anchorPoint = point3D;
    // A tangent line meets the curve at a single point, so being held on both the line and the
    // curve fixes where this point belongs. The solve that follows can then move it there from an
    // inexact anchor.
    PointLineCoincidentConstraint::create(design, line3D, point3D);
    Kind::holdOnCurve(design, curve3D, point3D);
    return point;
}

// The sketches read the solved positions back and refresh their areas.
void solveTangentPoint(CommandExecutionContext& execution, Design& design, CommandSketchModel* model,
                       const std::string& what) {
    // The order counts: the solve changes the 3D variables, the sync copies them into the 2D
    // elements, and the areas are then found from the updated sketches. Without a model the
    // function stops after the solve.
    execution.optimizeConstraintsOrThrow(design, what);
    if (!model) return;
    model->syncAllSketches3Dto2D();
    model->updateAreaDetection(false);
}

// Moves the arc's end onto the circle through its start, in the direction it
// has from the centre (angle 0 when it sits on the centre), in 2D and in its
// 3D variables. A fixed end (the sketch origin, say) is never written: it
// stays where it is and the solve decides.
void placeArcEndOnCircle(Design& design, const Plane3D& plane, const Point2D& center, const Point2D& start,
                         Point2D& end) {
    // The twin may be missing. Then there is no fixed coordinate to respect, and only the 2D
    // position is moved.
    const auto end3D = end.point3D.lock();
    // Returns before the 2D position is touched too, so that a fixed end keeps its sketch position
    // and its 3D variables in agreement.
    if (end3D && hasFixedCoordinate(design, *end3D)) return;

    // The distance from centre to start is the radius, and the end contributes only its direction.
    // With the centre at (0, 0), the start at (5, 0) and the end at (0, 2), the radius is 5 and
    // the angle a quarter turn, so the end moves to (0, 5).
    const double radius = std::hypot(start.p.x() - center.p.x(), start.p.y() - center.p.y());
    const double angle = std::atan2(end.p.y() - center.p.y(), end.p.x() - center.p.x());
    end.p = Point2(center.p.x() + radius * std::cos(angle), center.p.y() + radius * std::sin(angle));
    if (!end3D) return;
    // The constraints work on the 3D variables, so the new position has to reach them as well;
    // otherwise the twin would still sit at the old place when the solve starts. All three are
    // written because a tilted plane can change every world coordinate.
    const Eigen::Vector3d world = plane.localFrame().toWorld(end.p.x(), end.p.y());
    design.variables().setVariableValue(end3D->refX, world.x());
    design.variables().setVariableValue(end3D->refY, world.y());
    design.variables().setVariableValue(end3D->refZ, world.z());
}

}  // namespace

// ---- Circles and ellipses --------------------------------------------------

void SketchElementCommands::executeCircle3D(const std::string& name, const std::string& center, double radius) {
    const auto design = execution_.requireDesign();
    const auto centerPoint = context_.variable<Point3D>(center);
    if (!centerPoint) throw CADCommandError::invalidReference("Center point '" + center + "' not found");
    // The radius goes into a sphere around the centre point, and the circle is then made from that
    // sphere and the current plane. A 3D circle therefore needs a current plane, although its
    // centre is a 3D point.
    const auto sphere = Sphere3D::create(design, centerPoint, radius);
    const auto plane = context_.currentPlane();
    if (!plane) throw CADCommandError::noDesign();
    context_.setVariable(name, Circle3D::create(design, sphere, plane));
}

void SketchElementCommands::executeCircle2D(const std::string& name, const std::string& center, double radius,
                                            bool isConstruction) {
    const auto centerPoint = context_.variable<Point2D>(center);
    const auto design = context_.design();
    const auto plane = context_.currentPlane();
    // A missing design or current plane is reported with the same message as a missing centre.
    if (!centerPoint || !design || !plane) {
        throw CADCommandError::invalidReference("Cannot find center point " + center);
    }
    const auto circle = createSketchElement(
        [&](CommandSketchContent& content, int sketch) {
            return content.createScriptCircle2D(centerPoint, radius, plane, name, sketch);
        },
        [&] {
            auto made = Circle2D::create(centerPoint, radius);
            placeDirectly(*made, name, design, plane);
            return made;
        });
    circle->isConstruction = isConstruction;
    // Only the circle's own name is bound. Unlike points, splines and arcs, circles get no name
    // with "_3d" here.
    context_.setVariable(name, circle);
    if (circle->circle3D) execution_.noteOrigin(*circle->circle3D);
}

void SketchElementCommands::executeEllipse3D(const std::string& name, const std::string& focus1,
                                             const std::string& focus2, const std::string& point) {
    const auto design = execution_.requireDesign();
    const auto f1 = context_.variable<Point3D>(focus1);
    const auto f2 = context_.variable<Point3D>(focus2);
    // Defined by two foci and one point of the curve, all 3D points, so no plane or radius is
    // asked for.
    const auto onCurve = context_.variable<Point3D>(point);
    if (!f1 || !f2 || !onCurve) throw CADCommandError::invalidReference("Required points not found for ellipse");
    context_.setVariable(name, Ellipse3D::create(design, f1, f2, onCurve));
}

void SketchElementCommands::executeEllipse2D(const std::string& name, const std::string& focus1,
                                             const std::string& focus2, const std::string& point, bool isConstruction) {
    const auto f1 = context_.variable<Point2D>(focus1);
    const auto f2 = context_.variable<Point2D>(focus2);
    const auto onCurve = context_.variable<Point2D>(point);
    const auto design = context_.design();
    const auto plane = context_.currentPlane();
    // All five requirements share one message, which does not say which of them was missing.
    if (!f1 || !f2 || !onCurve || !design || !plane) {
        throw CADCommandError::invalidReference("Cannot find ellipse points");
    }
    const auto ellipse = createSketchElement(
        [&](CommandSketchContent& content, int sketch) {
            return content.createScriptEllipse2D(f1, f2, onCurve, plane, name, sketch);
        },
        [&] {
            auto made = Ellipse2D::create(f1, f2, onCurve);
            placeDirectly(*made, name, design, plane);
            return made;
        });
    ellipse->isConstruction = isConstruction;
    // As with circles, only the ellipse's own name is bound, not one for its twin.
    context_.setVariable(name, ellipse);
    if (ellipse->ellipse3D) execution_.noteOrigin(*ellipse->ellipse3D);

    // The foci are free to move; only the point is held on the curve.
    const auto onCurve3D = onCurve->point3D.lock();
    // Made for both ways of creating the ellipse, and only when curve and point both have twins,
    // since the constraint joins 3D elements.
    if (ellipse->ellipse3D && onCurve3D) PointOnEllipseConstraint::create(design, ellipse->ellipse3D, onCurve3D);
}

// ---- Tangent points ---------------------------------------------------------

void SketchElementCommands::executeCircleTangentPoint(const std::string& name, const std::string& circleName,
                                                      const std::string& lineName,
                                                      const std::optional<Eigen::Vector2d>& anchor) {
    const auto circle = context_.variable<Circle2D>(circleName);
    const auto line = context_.variable<Line2D>(lineName);
    const auto design = context_.design();
    if (!circle || !line || !design) {
        throw CADCommandError::invalidReference("Cannot find circle '" + circleName + "' or line '" + lineName + "'");
    }
    // The sketch model places the anchor itself, on its active plane; the
    // command's anchor does not enter.
    const auto model = execution_.sketchModel();
    // The model is asked first. Without one the current plane is passed as it is, and
    // placeTangentPointDirectly refuses a null plane.
    const auto point =
        model ? model->content().createCircleTangentAnchor(circle, line, name, false)
              : placeTangentPointDirectly<CircleTangent>(name, *circle, *line, anchor, design, context_.currentPlane());
    // Runs before the names are bound, so if the solve throws, the script name is not set to the
    // new point.
    solveTangentPoint(execution_, *design, model.get(), "creating circle tangent anchor");
    bindSketchElement(name, point, point->point3D.lock());
}

void SketchElementCommands::executeEllipseTangentPoint(const std::string& name, const std::string& ellipseName,
                                                       const std::string& lineName,
                                                       const std::optional<Eigen::Vector2d>& anchor) {
    const auto ellipse = context_.variable<Ellipse2D>(ellipseName);
    const auto line = context_.variable<Line2D>(lineName);
    const auto design = context_.design();
    if (!ellipse || !line || !design) {
        throw CADCommandError::invalidReference("Cannot find ellipse '" + ellipseName + "' or line '" + lineName + "'");
    }
    const auto model = execution_.sketchModel();
    // Here the command's anchor is handed to the sketch model, whereas the circle version leaves
    // it out. Without a model both commands treat the anchor alike.
    const auto point = model ? model->content().createEllipseTangentAnchor(ellipse, line, name, anchor, false)
                             : placeTangentPointDirectly<EllipseTangent>(
                                   name, *ellipse, *line, anchor, design, context_.currentPlane());
    // Solves before binding, for the same reason as the circle version.
    solveTangentPoint(execution_, *design, model.get(), "creating ellipse tangent anchor");
    bindSketchElement(name, point, point->point3D.lock());
}

// ---- Splines and arcs -------------------------------------------------------

void SketchElementCommands::executeSpline2D(const std::string& name, const std::vector<std::string>& pointNames,
                                            bool closed, bool isConstruction) {
    const auto design = context_.design();
    const auto plane = context_.currentPlane();
    if (!design || !plane) throw CADCommandError::invalidReference("No design or current plane available");
    std::vector<std::shared_ptr<Point2D>> points;
    points.reserve(pointNames.size());
    // Points keep the order in which the script lists them, and one missing name stops the command
    // before any spline is made.
    for (const auto& pointName : pointNames) {
        auto point = context_.variable<Point2D>(pointName);
        if (!point) throw CADCommandError::invalidReference("Cannot find point " + pointName);
        points.push_back(std::move(point));
    }
    // Counts the listed names, not distinct points: the same point given twice passes as two.
    if (points.size() < 2) throw CADCommandError::executionFailed("Spline requires at least 2 points");

    const auto spline = createSketchElement(
        [&](CommandSketchContent& content, int sketch) {
            return content.createScriptSpline2D(points, closed, plane, name, sketch);
        },
        [&] {
            auto made = Spline2D::create(points, closed);
            placeDirectly(*made, name, design, plane);
            return made;
        });
    spline->isConstruction = isConstruction;
    // The spline's twin is passed as it stands; when there is none, only the spline's own name is
    // bound.
    bindSketchElement(name, spline, spline->spline3D);
}

// Works on the script's own points, not on copies: moving the end point also moves it for every
// other element that shares it. The checks come first, so a missing point or a zero radius leaves
// the end where it was.
void SketchElementCommands::executeArc2D(const std::string& name, const std::string& centerName,
                                         const std::string& startName, const std::string& endName, bool clockwise,
                                         bool isConstruction) {
    const auto design = context_.design();
    const auto plane = context_.currentPlane();
    if (!design || !plane) throw CADCommandError::invalidReference("No design or current plane available");
    const auto center = context_.variable<Point2D>(centerName);
    if (!center) throw CADCommandError::invalidReference("Cannot find center point " + centerName);
    const auto start = context_.variable<Point2D>(startName);
    if (!start) throw CADCommandError::invalidReference("Cannot find start point " + startName);
    const auto end = context_.variable<Point2D>(endName);
    if (!end) throw CADCommandError::invalidReference("Cannot find end point " + endName);
    // The start sets the radius: on the centre it leaves no arc to draw.
    if (!(std::hypot(start->p.x() - center->p.x(), start->p.y() - center->p.y()) > 0)) {
        // The test is written as "not greater than 0", so a NaN distance ends up here as well as a
        // true 0.
        throw CADCommandError::executionFailed("arc2d(): start " + startName + " lies on the center " + centerName +
                                               ", a radius of 0; give a start away from the center");
    }

    // Done before the arc is made, so that, unless the end is fixed, both ways of creating it
    // receive a start and an end at the same distance from the centre.
    placeArcEndOnCircle(*design, *plane, *center, *start, *end);

    const auto arc = createSketchElement(
        [&](CommandSketchContent& content, int sketch) {
            return content.createScriptArc2D(center, start, end, clockwise, plane, name, sketch);
        },
        [&] {
            auto made = Arc2D::create(center, start, end, clockwise);
            placeDirectly(*made, name, design, plane);
            return made;
        });
    arc->isConstruction = isConstruction;
    // Bound before the closing solve, unlike the tangent points, so the name is already set if
    // that solve throws.
    context_.setVariable(name, arc);

    const auto circle = arc->arc3D;
    // Without a 3D twin there is no circle to hold the points on, so the command ends here without
    // a solve.
    if (!circle) return;
    context_.setVariable(name + "_3d", circle);
    execution_.noteOrigin(*circle);
    for (const auto& point : {end, start}) {
        const auto point3D = point->point3D.lock();
        // A point already held on this circle is skipped, so the design does not get the same
        // constraint twice. A point without a twin is skipped too.
        if (point3D && !design->hasPointOnCircleConstraint(point3D, circle)) {
            PointOnCircleConstraint::create(design, circle, point3D);
        }
    }
    // Settles the arc with both points held on its circle. When a fixed end was left off the
    // circle by placeArcEndOnCircle, this is the step that has to reconcile it with the start.
    execution_.optimizeConstraintsOrThrow(*design, "finalizing arc creation");
}

}  // namespace brenmoor
