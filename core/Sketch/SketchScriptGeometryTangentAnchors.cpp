// Tangent anchors: the sketch point where a line touches a circle or an
// ellipse, held there by the tangency (as its anchor), a point-line
// coincidence and a point-on-curve constraint. An anchor that exists for the
// pair is found again through its tangency and reused.

#include <functional>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Design.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/SketchScriptGeometry.hpp"

namespace brenmoor {

namespace {

// The first constraint of type C whose fields match, in list order.
template <typename C, typename Match>
std::shared_ptr<C> firstConstraint(const Design& design, Match&& match) {
    // Held for the whole walk, the match calls included, and released on return, so callers create
    // or remove constraints after the lock taken here is gone.
    std::lock_guard lock(design.stateLock());
    for (const auto& constraint : design.constraints()) {
        auto typed = constraintAs<C>(constraint);
        if (typed && match(*typed)) return typed;
    }
    return nullptr;
}

// Makes the constraint unless one of its type already ties exactly this
// point to exactly this element; a new one is recorded for a rollback.
template <typename C, typename Element, typename Field>
void ensureHeldBy(const std::shared_ptr<Design>& design, const std::shared_ptr<Element>& element,
                  const std::shared_ptr<Point3D>& point, std::vector<std::shared_ptr<Constraint>>& created,
                  Field C::*field) {
    // Both comparisons are by object, not by position: a constraint on another point with the same
    // coordinates does not count, and a new one is made for this point.
    const bool exists =
        firstConstraint<C>(*design, [&](const C& c) { return c.*field == element && c.point == point; }) != nullptr;
    // A constraint that was found stays out of the list, so a rollback leaves it in the design.
    if (!exists) created.push_back(C::create(design, element, point));
}

// What the circle and the ellipse variants do differently.
struct CurveSteps {
    const char* kind;  // "circle" or "ellipse", for the messages
    std::shared_ptr<Element3D> curve3D;
    // The pair's tangency, or nothing.
    std::function<std::shared_ptr<Constraint>()> existingTangency;
    // Called just when existingTangency finds nothing; the result is recorded so that a failure
    // removes it again.
    std::function<std::shared_ptr<Constraint>()> makeTangency;
    // Returns a reference to the tangency's anchor field, so the same function serves to read the
    // anchor, to set it and to put the earlier one back.
    std::function<std::shared_ptr<Point3D>&(Constraint&)> anchorOf;
    // Where a new anchor goes, in plane coordinates.
    std::function<std::optional<Point2>(Constraint&)> position;
    // Ties the point to the curve through ensureHeldBy, adding to the given list what it had to
    // make.
    std::function<void(const std::shared_ptr<Point3D>&, std::vector<std::shared_ptr<Constraint>>&)> holdOnCurve;
    // Writes the anchor's line (and the curve's and the line's when the
    // script lacks them).
    std::function<void(Point2D&)> logAnchor;
};

// Steps 3 to 12 of both variants, after the 3D geometry was made sure of.
std::shared_ptr<Point2D> createTangentAnchor(SketchModel& model, const CurveSteps& steps,
                                             const std::shared_ptr<Line3D>& line3D,
                                             const std::optional<std::string>& variableName,
                                             bool logAsHighLevelCommand) {
    const auto owner = model.design();
    std::vector<std::shared_ptr<Constraint>> created;
    // Shared by the reuse path and the new-point path. A reused anchor that has lost one of its
    // two constraints gets that one back, and one that has both gets nothing new.
    const auto holdOnLineAndCurve = [&](const std::shared_ptr<Point3D>& point) {
        ensureHeldBy(owner, line3D, point, created, &PointLineCoincidentConstraint::line);
        steps.holdOnCurve(point, created);
    };

    // Reuse: the pair's anchor, when it is a point of this plane.
    auto tangency = steps.existingTangency();
    // There are three cases. A tangency whose anchor is a point of this plane returns that point;
    // a tangency with no anchor, or with one that is not among the plane's points, is kept and
    // gets a new anchor below; with no tangency, one is made first.
    if (tangency) {
        if (const auto& anchor = steps.anchorOf(*tangency)) {
            const auto found = std::find_if(model.points().begin(), model.points().end(),
                                            [&](const auto& point) { return point->point3D.lock() == anchor; });
            if (found != model.points().end()) {
                const auto point = *found;
                // Naming comes before the constraints: if the requested name is refused, this call
                // has added nothing to the design yet.
                model.naming().prepareTangentAnchorSymbol(point, variableName, logAsHighLevelCommand);
                holdOnLineAndCurve(anchor);
                model.didChange.markChanged();
                return point;
            }
        }
    } else {
        tangency = steps.makeTangency();
        created.push_back(tangency);
    }

    // Works on the list by reference, so it also covers constraints added after this point. It
    // removes the newest first: for a new tangency followed by the line and curve constraints, the
    // order is curve, line, tangency.
    const auto removeCreated = [&] {
        for (auto it = created.rbegin(); it != created.rend(); ++it) owner->removeConstraint(*it);
    };
    // Asked for before any point is made, so a failure here has just constraints to take back, and
    // none when the tangency existed before.
    const auto position = steps.position(*tangency);
    if (!position) {
        removeCreated();
        throw CADRuntimeError::commandLogging(std::string("Unable to determine ") + steps.kind +
                                              " tangent anchor location.");
    }

    const auto point = Point2D::create(*position);
    // Gives the point the 3D twin that the tangency and both constraints refer to below.
    model.counterparts3D().ensurePointPinnedToActivePlane(point);
    model.sketchStore().addPointToStorage(point, model.currentSketchIndex());
    // A copy of the pointer, not a reference to the field, because the field is overwritten below
    // and the rollback needs the earlier value.
    const auto previousAnchor = steps.anchorOf(*tangency);
    const auto rollBack = [&] {
        steps.anchorOf(*tangency) = previousAnchor;
        removeCreated();
        model.sketchStore().removePointFromStorage(point, model.currentSketchIndex());
        // The point's own PointOnPlane goes with it.
        if (const auto twin = point->point3D.lock()) owner->removeElementWithDirectConstraints(twin);
    };
    try {
        // A refused name undoes the point, its storage entry and a tangency made by this call,
        // then passes the exception on unchanged.
        model.naming().prepareTangentAnchorSymbol(point, variableName, logAsHighLevelCommand);
    } catch (...) {
        rollBack();
        throw;
    }
    const auto point3D = point->point3D.lock();
    steps.anchorOf(*tangency) = point3D;
    holdOnLineAndCurve(point3D);
    // The one line that makes the anchor with its constraints on a re-run;
    // a replay has that line already.
    if (logAsHighLevelCommand && model.replay().isUILoggingEnabled()) {
        // By now the anchor is set and the constraints exist, so a failed write has to undo those
        // as well as the point. The caller gets either a finished anchor or the exception.
        try {
            steps.logAnchor(*point);
        } catch (...) {
            rollBack();
            throw;
        }
    }

    model.initializeStateManagement();
    model.didChange.markChanged();
    return point;
}

}  // namespace

// Makes sure of the 3D geometry, describes the circle's steps and leaves the sequence to
// createTangentAnchor. The steps capture locals by reference, which works because they are used
// within this call; storing them for later would leave them dangling.
std::shared_ptr<Point2D> SketchScriptGeometry::createCircleTangentAnchor(const std::shared_ptr<Circle2D>& circle,
                                                                         const std::shared_ptr<Line2D>& line,
                                                                         const std::optional<std::string>& variableName,
                                                                         bool logAsHighLevelCommand) {
    const auto owner = model_.design();
    circle->convert2Dto3D(owner, model_.plane(), model_.frame().sketch2world);
    model_.counterparts3D().ensurePointPinnedToActivePlane(circle->center);
    model_.counterparts3D().ensure3DExists(line);
    const auto circle3D = circle->circle3D;
    // The line refers to its twin weakly; this local pointer keeps the twin alive while the steps
    // use it.
    const auto line3D = line->line3D.lock();
    if (!circle3D || !line3D) {
        throw CADRuntimeError::commandLogging("Unable to create circle tangent anchor without 3D geometry.");
    }
    const auto& plane = *model_.plane();
    CurveSteps steps{
        "circle",
        circle3D,
        [&] {
            return firstConstraint<CircleTangentLine>(
                *owner, [&](const CircleTangentLine& c) { return c.circle == circle3D && c.line == line3D; });
        },
        [&] { return CircleTangentLine::create(owner, circle3D, line3D); },
        [](Constraint& c) -> std::shared_ptr<Point3D>& { return static_cast<CircleTangentLine&>(c).anchorPoint; },
        [&](Constraint& c) -> std::optional<Point2> {
            const auto& tangency = static_cast<CircleTangentLine&>(c);
            // The tangency's own candidate goes first and the projected one is the second try.
            // When neither exists, the empty result becomes the "Unable to determine circle
            // tangent anchor location." error.
            auto candidate = tangency.anchorCandidate(plane);
            if (!candidate) candidate = CircleTangentLine::projectedTangencyCandidate(*circle3D, *line3D, plane);
            if (!candidate) return std::nullopt;
            return Point2(candidate->tangentPoint[0], candidate->tangentPoint[1]);
        },
        [&](const std::shared_ptr<Point3D>& point, std::vector<std::shared_ptr<Constraint>>& created) {
            ensureHeldBy(owner, circle3D, point, created, &PointOnCircleConstraint::circle);
        },
        [&](Point2D& point) { model_.commandLogger()->sketchEdits().tryLogCircleTangentPoint(point, *circle, *line); }};
    return createTangentAnchor(model_, steps, line3D, variableName, logAsHighLevelCommand);
}

// Follows the same sequence as the circle variant, except that the caller may supply the anchor's
// plane position, which then replaces the search for a candidate.
std::shared_ptr<Point2D> SketchScriptGeometry::createEllipseTangentAnchor(
    const std::shared_ptr<Ellipse2D>& ellipse, const std::shared_ptr<Line2D>& line,
    const std::optional<std::string>& variableName, const std::optional<Point2>& anchor, bool logAsHighLevelCommand) {
    const auto owner = model_.design();
    model_.counterparts3D().ensure3DExists(ellipse);
    model_.counterparts3D().ensure3DExists(line);
    const auto ellipse3D = ellipse->ellipse3D;
    const auto line3D = line->line3D.lock();
    if (!ellipse3D || !line3D) {
        throw CADRuntimeError::commandLogging("Unable to create ellipse tangent anchor without 3D geometry.");
    }
    const auto& plane = *model_.plane();
    CurveSteps steps{
        "ellipse",
        ellipse3D,
        [&] {
            return firstConstraint<EllipseTangentLine>(
                *owner, [&](const EllipseTangentLine& c) { return c.ellipse == ellipse3D && c.line == line3D; });
        },
        [&] { return EllipseTangentLine::create(owner, ellipse3D, line3D); },
        [](Constraint& c) -> std::shared_ptr<Point3D>& { return static_cast<EllipseTangentLine&>(c).anchorPoint; },
        [&](Constraint& c) -> std::optional<Point2> {
            const auto& tangency = static_cast<EllipseTangentLine&>(c);
            if (anchor) {
                // The given position stands; the touching parameter follows it
                // onto the line (a line of zero length keeps its parameter).
                const auto read = [&](VarRef ref) { return owner->variables().variableValue(ref).value_or(0.0); };
                const Eigen::Vector3d p1(read(line3D->p1->refX), read(line3D->p1->refY), read(line3D->p1->refZ));
                const Eigen::Vector3d p2(read(line3D->p2->refX), read(line3D->p2->refY), read(line3D->p2->refZ));
                const Eigen::Vector3d d = p2 - p1;
                const Eigen::Vector3d world = plane.localFrame().toWorld(anchor->x(), anchor->y());
                // The limit is on the squared length, so it stands for a length of 1e-12; below it
                // the division would be by zero or close to it.
                if (d.squaredNorm() > 1e-24) {
                    // Projects the position onto the line, with 0 at p1 and 1 at p2. For p1 (0, 0,
                    // 0), p2 (10, 0, 0) and position (4, 3, 0) this is 40 / 100 = 0.4. The value
                    // is not clamped: a position at x = 12 gives 1.2, beyond the segment's end.
                    owner->variables().setVariableValue(
                        tangency.refLineParameter, (world - p1).dot(d) / d.squaredNorm());
                }
                return *anchor;
            }
            // Without a given position the projected candidate is the one source, and an empty
            // result ends in the error thrown by createTangentAnchor.
            const auto candidate = tangency.projectedTangencyCandidate(plane);
            if (!candidate) return std::nullopt;
            return Point2(candidate->tangentPoint[0], candidate->tangentPoint[1]);
        },
        [&](const std::shared_ptr<Point3D>& point, std::vector<std::shared_ptr<Constraint>>& created) {
            ensureHeldBy(owner, ellipse3D, point, created, &PointOnEllipseConstraint::ellipse);
        },
        [&](Point2D& point) {
            model_.commandLogger()->sketchEdits().tryLogEllipseTangentPoint(point, *ellipse, *line);
        }};
    return createTangentAnchor(model_, steps, line3D, variableName, logAsHighLevelCommand);
}

}  // namespace brenmoor
