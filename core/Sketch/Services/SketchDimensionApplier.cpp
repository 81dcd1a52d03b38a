/*
 * Works out which dimension a selection allows, proposes its currently measured value and creates
 * the matching constraint on the 3D twins. The queries canApply, inferredKind and defaultValue
 * read only the 2D selection, while apply hands over to one function per kind. Each of those
 * checks the selection, has missing twins built, locks or reads them, and creates its constraint
 * from binding.ref. While the model logs edits, it also writes a script line carrying
 * binding.expression, after the constraint exists.
 */
#include "Sketch/Services/SketchDimensionApplier.hpp"

#include <cmath>
#include <numbers>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Constraints/AngleConstraint.hpp"
#include "Design/Constraints/ParallelConstraint.hpp"
#include "Design/Constraints/PointLineDistanceConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Constraints/RadiusConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchDimensionBinding.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"

namespace brenmoor::SketchDimensionApplier {

namespace {

// Proposed by defaultValue when the selection lacks the elements to measure; the angle fallback
// below is in degrees.
constexpr double kFallbackDimension = 100.0;
constexpr double kFallbackAngle = 90.0;

// Being noreturn, it lets callers go on after a failed check without an else branch, knowing that
// the elements or twins they need are there.
[[noreturn]] void refuseDimension(const std::string& message) { throw CADCommandError::invalidReference(message); }

// Turns an absent design into an exception, so callers can pass the result straight to a create
// call. The returned pointer also keeps the design alive during that call.
std::shared_ptr<Design> dimensionDesign(const SketchModel& model) {
    auto design = model.design();
    if (!design) throw CADCommandError::noDesign();
    return design;
}

void logDimension(SketchModel& model, const std::string& line) { model.commandLogger()->appendCommand(line); }

// Gives each element its 3D twin (a point is pinned to the active plane).
template <typename... Elements>
void ensureTwins(SketchModel& model, const std::shared_ptr<Elements>&... elements) {
    (model.counterparts3D().ensure3DExists(elements), ...);
}

double planeDistance(const Point2& a, const Point2& b) { return (b - a).norm(); }

// The radius is read from the centre to the start point; the end point plays no part.
double arcRadius(const Arc2D& arc) { return planeDistance(arc.center->p, arc.startPoint->p); }

}  // namespace

// Only the kinds of element a dimension needs are counted, so two points together with a line
// still allow pointDistance. Two lines satisfy both parallelDistance and lineAngle; whether they
// are parallel is not tested here.
bool canApply(SketchDimensionKind kind, const SketchDimensionSelection& selection) {
    const std::size_t points = selection.points.size();
    const std::size_t lines = selection.lines.size();
    switch (kind) {
        case SketchDimensionKind::pointDistance: return points == 2;
        case SketchDimensionKind::pointLineDistance: return points == 1 && lines == 1;
        case SketchDimensionKind::parallelDistance: return lines == 2;
        case SketchDimensionKind::lineLength: return lines == 1;
        case SketchDimensionKind::circleRadius: return selection.hasOneCirclelike();
        case SketchDimensionKind::lineAngle: return lines == 2;
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside them.
    return false;
}

// These texts also serve as the error messages of the apply functions when their own check of the
// selection fails.
std::string selectionRequirement(SketchDimensionKind kind) {
    switch (kind) {
        case SketchDimensionKind::pointDistance: return "Select exactly two points.";
        case SketchDimensionKind::pointLineDistance: return "Select exactly one point and one line.";
        case SketchDimensionKind::parallelDistance: return "Select exactly two lines.";
        case SketchDimensionKind::lineLength: return "Select exactly one line.";
        case SketchDimensionKind::circleRadius: return "Select exactly one circle or arc.";
        case SketchDimensionKind::lineAngle: return "Select exactly two lines.";
    }
    return {};
}

// Two kinds share "pointlinedistance" because a parallel distance is written as the distance from
// the first line's start point to the second line.
std::string_view scriptFunction(SketchDimensionKind kind) {
    switch (kind) {
        case SketchDimensionKind::pointDistance: return "distance";
        case SketchDimensionKind::pointLineDistance: return "pointlinedistance";
        case SketchDimensionKind::parallelDistance: return "pointlinedistance";
        case SketchDimensionKind::lineLength: return "length";
        case SketchDimensionKind::circleRadius: return "radius";
        case SketchDimensionKind::lineAngle: return "angle";
    }
    return {};
}

// The order of the tests decides mixed selections. One point with one line must come first, or the
// lineLength test would claim it; two points with one line give pointDistance. Two lines give
// lineAngle, so parallelDistance is never inferred and has to be chosen explicitly.
std::optional<SketchDimensionKind> inferredKind(const SketchDimensionSelection& selection) {
    const std::size_t points = selection.points.size();
    const std::size_t lines = selection.lines.size();
    if (points == 1 && lines == 1) return SketchDimensionKind::pointLineDistance;
    if (points == 2) return SketchDimensionKind::pointDistance;
    // This precedes the circle test, so one line picked together with one circle is taken as a
    // length, not as a radius.
    if (lines == 1) return SketchDimensionKind::lineLength;
    if (selection.hasOneCirclelike()) return SketchDimensionKind::circleRadius;
    if (lines == 2) return SketchDimensionKind::lineAngle;
    return std::nullopt;
}

// Measures the 2D elements as they are now and builds nothing. Some kinds ask for less than
// canApply does: a length, for example, uses the first line even when several are selected.
double defaultValue(SketchDimensionKind kind, const SketchDimensionSelection& selection) {
    const auto& points = selection.points;
    const auto& lines = selection.lines;
    switch (kind) {
        case SketchDimensionKind::pointDistance:
            return points.size() == 2 ? planeDistance(points[0]->p, points[1]->p) : kFallbackDimension;
        case SketchDimensionKind::pointLineDistance:
            if (points.empty() || lines.empty()) return kFallbackDimension;
            return pointToInfiniteLineDistance(points[0]->p, lines[0]->point1->p, lines[0]->point2->p);
        case SketchDimensionKind::parallelDistance:
            if (lines.size() != 2) return kFallbackDimension;
            // Measures from the first line's start to the second line, the same distance
            // applyParallelDistance constrains. If the lines are not parallel yet, swapping them
            // can give another value.
            return pointToInfiniteLineDistance(lines[0]->point1->p, lines[1]->point1->p, lines[1]->point2->p);
        case SketchDimensionKind::lineLength:
            return lines.empty() ? kFallbackDimension : planeDistance(lines[0]->point1->p, lines[0]->point2->p);
        case SketchDimensionKind::circleRadius:
            // Circles win over arcs, the same precedence as in applyCircleRadius, so the proposed
            // value belongs to the element that will be constrained.
            if (!selection.circles.empty()) return selection.circles[0]->radius;
            return selection.arcs.empty() ? kFallbackDimension : arcRadius(*selection.arcs[0]);
        case SketchDimensionKind::lineAngle: {
            if (lines.size() != 2) return kFallbackAngle;
            const Point2 d1 = lines[0]->point2->p - lines[0]->point1->p;
            const Point2 d2 = lines[1]->point2->p - lines[1]->point1->p;
            // The cross product and the dot product give the signed angle from the first direction
            // to the second, and the line lengths cancel out. Both the order of the lines and the
            // direction of each, point1 to point2, affect the result.
            double degrees = std::atan2(d1.x() * d2.y() - d1.y() * d2.x(), d1.dot(d2)) * 180.0 / std::numbers::pi;
            // Moves the negative half into 180 to 360. Directions (1, 0) and (0, -1) have cross
            // product -1 and dot product 0, which gives -90 and so 270; an angle of 180 stays as
            // it is.
            return degrees < 0 ? degrees + 360.0 : degrees;
        }
    }
    return kFallbackDimension;
}

// Does not ask canApply first; each function it calls makes its own check of the selection and
// throws when that fails.
void apply(SketchDimensionKind kind, const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
           SketchModel& model) {
    switch (kind) {
        case SketchDimensionKind::pointDistance: return applyPointDistance(selection, binding, model);
        case SketchDimensionKind::pointLineDistance: return applyPointLineDistance(selection, binding, model);
        case SketchDimensionKind::parallelDistance: return applyParallelDistance(selection, binding, model);
        case SketchDimensionKind::lineLength: return applyLineLength(selection, binding, model);
        case SketchDimensionKind::circleRadius: return applyCircleRadius(selection, binding, model);
        case SketchDimensionKind::lineAngle: return applyLineAngle(selection, binding, model);
    }
}

void applyPointDistance(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                        SketchModel& model) {
    if (selection.points.size() != 2) refuseDimension(selectionRequirement(SketchDimensionKind::pointDistance));
    const auto& a = selection.points[0];
    const auto& b = selection.points[1];
    // Must run before the locks below: an element drawn without a twin would otherwise yield a
    // null pointer and be refused.
    ensureTwins(model, a, b);
    auto p0 = a->point3D.lock();
    auto p1 = b->point3D.lock();
    if (!p0 || !p1) refuseDimension("Selected points are missing 3D references.");
    std::optional<std::string> line;
    // The script text is put together before the constraint is created, so a naming error leaves
    // no new constraint. The optional also records whether logging was on, and no name is
    // requested when it is off.
    if (model.replay().isUILoggingEnabled()) {
        // With names P1 and P2 and the expression 25 this gives cad.distance(p0=P1, p1=P2,
        // distance=25). The script keeps the expression, while the constraint below receives
        // binding.ref.
        line = "cad.distance(p0=" + model.naming().requireSymbolName(*a) +
               ", p1=" + model.naming().requireSymbolName(*b) + ", distance=" + binding.expression + ")";
    }
    PointPointDistance::create(dimensionDesign(model), p0, p1, binding.ref);
    if (line) logDimension(model, *line);
}

void applyPointLineDistance(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                            SketchModel& model) {
    // Looser than canApply, which wants exactly one of each: here the first point and the first
    // line are used and further ones are ignored.
    if (selection.points.empty() || selection.lines.empty()) {
        refuseDimension(selectionRequirement(SketchDimensionKind::pointLineDistance));
    }
    const auto& point = selection.points[0];
    const auto& line2D = selection.lines[0];
    ensureTwins(model, point, line2D);
    auto point3D = point->point3D.lock();
    auto line3D = line2D->line3D.lock();
    if (!point3D || !line3D) refuseDimension("Selection is missing required 3D references.");
    std::optional<std::string> line;
    if (model.replay().isUILoggingEnabled()) {
        line = "cad.pointlinedistance(point=" + model.naming().requireSymbolName(*point) +
               ", line=" + model.naming().requireSymbolName(*line2D) + ", distance=" + binding.expression + ")";
    }
    // Argument order matters to the lookup in findExistingPointLineDistanceConstraint, which
    // compares the point and the line kept by such constraints.
    PointLineDistanceConstraint::create(dimensionDesign(model), point3D, line3D, binding.ref);
    if (line) logDimension(model, *line);
}

void applyParallelDistance(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                           SketchModel& model) {
    if (selection.lines.size() != 2) refuseDimension(selectionRequirement(SketchDimensionKind::parallelDistance));
    const auto& first = selection.lines[0];
    const auto& second = selection.lines[1];
    ensureTwins(model, first, second);
    auto a = first->line3D.lock();
    auto b = second->line3D.lock();
    if (!a || !b) refuseDimension("Selection is missing required 3D references.");
    auto design = dimensionDesign(model);
    // Remembered now because the next line may add the constraint, after which a search could no
    // longer tell whether it was there before. The script output below depends on the answer.
    const bool hadParallel = findExistingParallelConstraint(*a, *b, model) != nullptr;
    // A distance from one point to a line does not by itself keep two lines parallel, hence the
    // separate constraint. An existing one is reused whichever way round its lines are stored.
    if (!hadParallel) ParallelConstraint::create(design, a, b);
    // The dimension measures from the first line's start to the second line.
    if (auto existing = findExistingPointLineDistanceConstraint(*a->p1, *b, model)) {
        // Dimensioning the same pair in the same order again changes the existing distance instead
        // of adding a second one. With the lines picked in reverse, the measuring point is the
        // other line's start, so this dimension is not matched.
        existing->rebindDistance(binding.ref);
    } else {
        PointLineDistanceConstraint::create(design, a->p1, b, binding.ref);
    }
    if (!model.replay().isUILoggingEnabled()) return;
    const std::string name0 = model.naming().requireSymbolName(*first);
    const std::string name1 = model.naming().requireSymbolName(*second);
    // The script needs a name for the start point itself, since the distance is written from a
    // point to a line and not between two lines.
    const std::string pointName = model.naming().requireSymbolName(*first->point1);
    // Written only if the parallel constraint was added here, and ahead of the distance. The
    // distance line follows in both cases, even when an existing constraint was merely rebound.
    if (!hadParallel) logDimension(model, "cad.parallel(line1=" + name0 + ", line2=" + name1 + ")");
    logDimension(model, "cad.pointlinedistance(point=" + pointName + ", line=" + name1 +
                            ", distance=" + binding.expression + ")");
}

void applyLineLength(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                     SketchModel& model) {
    if (selection.lines.empty()) refuseDimension(selectionRequirement(SketchDimensionKind::lineLength));
    const auto& line2D = selection.lines[0];
    ensureTwins(model, line2D);
    auto line3D = line2D->line3D.lock();
    if (!line3D) refuseDimension("Selected line is missing a 3D reference.");
    std::optional<std::string> line;
    if (model.replay().isUILoggingEnabled()) {
        line = "cad.length(line=" + model.naming().requireSymbolName(*line2D) + ", length=" + binding.expression + ")";
    }
    // A length is stored as a distance between the twin's two end points, so in the design it has
    // the same constraint type as a dimension between two picked points.
    PointPointDistance::create(dimensionDesign(model), line3D->p1, line3D->p2, binding.ref);
    if (line) logDimension(model, *line);
}

void applyCircleRadius(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                       SketchModel& model) {
    // Circle and arc meet in this one pointer, so a single RadiusConstraint call serves both.
    // Their twins are read directly from the 2D element, without the lock that points and lines
    // need.
    std::shared_ptr<Circle3D> circle3D;
    // Set only while logging is on, so it doubles as the test for writing the script line at the
    // end.
    std::optional<std::string> name;
    if (!selection.circles.empty()) {
        const auto& circle = selection.circles[0];
        ensureTwins(model, circle);
        circle3D = circle->circle3D;
        if (!circle3D) refuseDimension("Selected circle is missing a 3D reference.");
        if (model.replay().isUILoggingEnabled()) name = model.naming().requireSymbolName(*circle);
    } else if (!selection.arcs.empty()) {
        const auto& arc = selection.arcs[0];
        ensureTwins(model, arc);
        circle3D = arc->arc3D;
        if (!circle3D) refuseDimension("Selected arc is missing a 3D reference.");
        if (model.replay().isUILoggingEnabled()) name = model.naming().requireSymbolName(*arc);
    } else {
        // This throws, so past the branches circle3D is always non-null.
        refuseDimension(selectionRequirement(SketchDimensionKind::circleRadius));
    }
    RadiusConstraint::create(dimensionDesign(model), circle3D, binding.ref);
    // The parameter is called circle for arcs too; an arc named A1 with the expression 5 gives
    // cad.radius(circle=A1, radius=5).
    if (name) logDimension(model, "cad.radius(circle=" + *name + ", radius=" + binding.expression + ")");
}

void applyLineAngle(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                    SketchModel& model) {
    if (selection.lines.size() != 2) refuseDimension(selectionRequirement(SketchDimensionKind::lineAngle));
    const auto& first = selection.lines[0];
    const auto& second = selection.lines[1];
    ensureTwins(model, first, second);
    auto l0 = first->line3D.lock();
    auto l1 = second->line3D.lock();
    if (!l0 || !l1) refuseDimension("Selected lines are missing 3D references.");
    std::optional<std::string> line;
    if (model.replay().isUILoggingEnabled()) {
        // Positional, as the script function takes them.
        line = "cad.angle(" + model.naming().requireSymbolName(*first) + ", " +
               model.naming().requireSymbolName(*second) + ", " + binding.expression + ")";
    }
    // The angle is the one dimension here that is also given the sketch's plane. The lines go in
    // as picked, the same order in which defaultValue measures from first to second.
    AngleConstraint::create(dimensionDesign(model), l0, l1, binding.ref, model.plane());
    if (line) logDimension(model, *line);
}

// Compares object identity, not geometry: lines that merely coincide with the given ones do not
// match. Either order counts, because being parallel is symmetric. The first match in the design's
// list is returned, or null when there is none or no design.
std::shared_ptr<ParallelConstraint> findExistingParallelConstraint(const Line3D& line1, const Line3D& line2,
                                                                   const SketchModel& model) {
    auto design = model.design();
    if (!design) return nullptr;
    for (const auto& constraint : design->constraints()) {
        auto parallel = constraintAs<ParallelConstraint>(constraint);
        // The cast yields null for constraints of another type, which are passed over.
        if (!parallel) continue;
        const Line3D* a = parallel->line1.get();
        const Line3D* b = parallel->line2.get();
        if ((a == &line1 && b == &line2) || (a == &line2 && b == &line1)) return parallel;
    }
    return nullptr;
}

// Matches by identity as well, so another point at the same coordinates is not found. The roles of
// point and line are fixed, and there is no swapped case to test.
std::shared_ptr<PointLineDistanceConstraint> findExistingPointLineDistanceConstraint(const Point3D& point,
                                                                                     const Line3D& line,
                                                                                     const SketchModel& model) {
    auto design = model.design();
    if (!design) return nullptr;
    for (const auto& constraint : design->constraints()) {
        auto distance = constraintAs<PointLineDistanceConstraint>(constraint);
        if (distance && distance->point.get() == &point && distance->line.get() == &line) return distance;
    }
    return nullptr;
}

// Divides the absolute cross product by the line's length, treating the line as endless. For point
// (3, 4) and a line from (0, 0) to (10, 0) this is |4 * 10 - 3 * 0| / 10 = 4, and point (20, 4)
// beyond the end also gives 4.
double pointToInfiniteLineDistance(const Point2& point, const Point2& lineStart, const Point2& lineEnd) {
    const Point2 d = lineEnd - lineStart;
    const double lengthSquared = d.squaredNorm();
    // Avoids dividing by a length at or near zero, where the line has no usable direction, and
    // measures to its start instead. The limit applies to the squared length, so it corresponds to
    // a length of 1e-6.
    if (lengthSquared <= 1e-12) return planeDistance(point, lineStart);
    return std::abs((point.y() - lineStart.y()) * d.x() - (point.x() - lineStart.x()) * d.y()) /
           std::sqrt(lengthSquared);
}

}  // namespace brenmoor::SketchDimensionApplier
