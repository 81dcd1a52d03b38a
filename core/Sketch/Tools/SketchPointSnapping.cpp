/*
 * Decides which point a cursor position snaps to, and ties that point to the curves it was
 * inferred from. The choice is made first and changes nothing: it weighs nearby points, tangent
 * anchors and the inferred crossing of two curves, all looked up in the current snapshot of the
 * spatial index. Acting on the choice then returns a standing point, adds constraints to it, or
 * creates a new point at the crossing. Whether a point lies on a curve is answered from
 * constraints and shared 3D elements rather than measured, so a point close to a curve does not
 * count as being on it.
 */
#include "Sketch/Tools/SketchPointSnapping.hpp"

#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchPointConstraints.hpp"
#include "Sketch/Tools/SketchSpatialIndex.hpp"

namespace brenmoor {

namespace {

using SourceKind = InferredIntersectionSource::Kind;

// Reaches at a view scale of 1; resolveSnapTarget divides them by the scale before use. Tangent
// anchors get twice the reach of other points. The coincidence reach is tight because a point
// within it is taken for the crossing without a look at its constraints.
constexpr double snapPointTolerance = 12;
constexpr double snapInferenceTolerance = 12;
constexpr double snapCoincidenceTolerance = 1;
constexpr double snapAnchorTolerance = 24;

// The cast is unchecked: Element must be the class that the source's kind implies for that slot,
// so the kind has to be tested first. In the mixed kinds a line comes before a curve, and a circle
// before an arc.
template <typename Element>
const Element& snapSourceElement(const std::shared_ptr<Element2D>& element) {
    return static_cast<const Element&>(*element);
}

// The same unchecked cast, but sharing ownership, for the constraint calls that take shared
// pointers.
template <typename Element>
std::shared_ptr<Element> snapSourceShared(const std::shared_ptr<Element2D>& element) {
    return std::static_pointer_cast<Element>(element);
}

// Only an address for lookups: the lock ends with this call, so the result does not keep the
// Line3D alive and must not be dereferenced.
const void* lineTwin(const Line2D& line) { return line.line3D.lock().get(); }

}  // namespace

// Takes any point within the tolerance and returns it with its distance from the position.
std::optional<std::pair<std::shared_ptr<Point2D>, double>> SketchPointSnapping::findNearestPoint(const Point2& at,
                                                                                                 double tolerance) {
    return index_.current().nearestPoint(at, tolerance, [](const Point2D&) { return true; });
}

std::shared_ptr<Point2D> SketchPointSnapping::findNearbyPoint(const Point2& at, double tolerance) {
    const auto nearest = findNearestPoint(at, tolerance);
    return nearest ? nearest->first : nullptr;
}

// The filter is part of the search, so an ordinary point that lies nearer does not hide an anchor
// behind it.
std::optional<std::pair<std::shared_ptr<Point2D>, double>> SketchPointSnapping::findNearestTangentAnchor(
    const Point2& at, double tolerance) {
    return index_.current().nearestPoint(at, tolerance, [this](const Point2D& p) { return isTangentAnchorPoint(p); });
}

// Anchors are recorded by their 3D point, so a point without one cannot be an anchor.
bool SketchPointSnapping::isTangentAnchorPoint(const Point2D& point) {
    const auto twin = point.point3D.lock();
    return twin && index_.current().tangentAnchors.contains(twin.get());
}

// The way back from a 3D point to the sketch; null when the snapshot knows no sketch point for it.
std::shared_ptr<Point2D> SketchPointSnapping::point2D(const Point3D& point) {
    const auto& byTwin = index_.current().pointByTwin;
    const auto found = byTwin.find(&point);
    return found == byTwin.end() ? nullptr : found->second;
}

// The key is the pair of addresses, circle first and line second; swapping them would not even
// compile.
std::shared_ptr<CircleTangentLine> SketchPointSnapping::existingCircleTangentConstraint(const Circle3D& circle,
                                                                                        const Line3D& line) {
    const auto& tangents = index_.current().circleTangents;
    const auto found = tangents.find({&circle, &line});
    return found == tangents.end() ? nullptr : found->second;
}

std::shared_ptr<EllipseTangentLine> SketchPointSnapping::existingEllipseTangentConstraint(const Ellipse3D& ellipse,
                                                                                          const Line3D& line) {
    const auto& tangents = index_.current().ellipseTangents;
    const auto found = tangents.find({&ellipse, &line});
    return found == tangents.end() ? nullptr : found->second;
}

// Follows a chain: the 2D line and curve to their 3D elements, those to a tangency between them,
// its anchor back to a sketch point. A gap at any link gives null. Arcs are not looked up, so a
// line with an arc gives null at once.
std::shared_ptr<Point2D> SketchPointSnapping::explicitTangentAnchorMatching(const InferredIntersectionSource& source) {
    if (source.kind != SourceKind::lineCircle && source.kind != SourceKind::lineEllipse) return nullptr;
    const auto line3D = snapSourceElement<Line2D>(source.first).line3D.lock();
    if (!line3D) return nullptr;
    std::shared_ptr<Point3D> anchor;
    if (source.kind == SourceKind::lineCircle) {
        const auto& circle3D = snapSourceElement<Circle2D>(source.second).circle3D;
        const auto tangent = circle3D ? existingCircleTangentConstraint(*circle3D, *line3D) : nullptr;
        if (tangent) anchor = tangent->anchorPoint;
    } else {
        const auto& ellipse3D = snapSourceElement<Ellipse2D>(source.second).ellipse3D;
        const auto tangent = ellipse3D ? existingEllipseTangentConstraint(*ellipse3D, *line3D) : nullptr;
        if (tangent) anchor = tangent->anchorPoint;
    }
    return anchor ? point2D(*anchor) : nullptr;
}

// The line's own ends count without a constraint. This mirrors
// ensurePointLineCoincidentConstraint, which adds none for them; a test of constraints alone would
// find such an end untied each time.
bool SketchPointSnapping::pointHasLineCoincidence(const Point2D& point, const Line2D& line) {
    if (SketchPointConstraints::pointsRepresentSameGeometry(point, *line.point1) ||
        SketchPointConstraints::pointsRepresentSameGeometry(point, *line.point2))
        return true;
    const auto twin = point.point3D.lock();
    const void* lineTwin3D = lineTwin(line);
    return twin && lineTwin3D && index_.current().pointOnLine.contains({twin.get(), lineTwin3D});
}

bool SketchPointSnapping::pointIsOnCircle(const Point2D& point, const Circle2D& circle) {
    const auto twin = point.point3D.lock();
    if (!twin || !circle.circle3D) return false;
    const auto& s = index_.current();
    const SketchSpatialIndex::Snapshot::Pair key{twin.get(), circle.circle3D.get()};
    // Either record is enough: a point-on-circle constraint, or the point being noted as an anchor
    // of this circle.
    return s.pointOnCircle.contains(key) || s.circleAnchor.contains(key);
}

bool SketchPointSnapping::pointIsOnEllipse(const Point2D& point, const Ellipse2D& ellipse) {
    const auto twin = point.point3D.lock();
    if (!twin || !ellipse.ellipse3D) return false;
    const auto& s = index_.current();
    const SketchSpatialIndex::Snapshot::Pair key{twin.get(), ellipse.ellipse3D.get()};
    // Two records count here as well, as for circles.
    return s.pointOnEllipse.contains(key) || s.ellipseAnchor.contains(key);
}

// Asks the same set as for circles, because an arc's 3D element is a Circle3D; the anchor set is
// not consulted.
bool SketchPointSnapping::pointIsOnArc(const Point2D& point, const Arc2D& arc) {
    const auto twin = point.point3D.lock();
    return twin && arc.arc3D && index_.current().pointOnCircle.contains({twin.get(), arc.arc3D.get()});
}

// True only when the point is tied to both curves of the crossing; lying on one of them is not
// enough. A kind without a case here matches no point.
bool SketchPointSnapping::pointMatchesInferredSource(const Point2D& point, const InferredIntersectionSource& source) {
    const auto& a = source.first;
    const auto& b = source.second;
    switch (source.kind) {
        case SourceKind::lineLine:
            return pointHasLineCoincidence(point, snapSourceElement<Line2D>(a)) &&
                   pointHasLineCoincidence(point, snapSourceElement<Line2D>(b));
        case SourceKind::lineCircle:
            return pointHasLineCoincidence(point, snapSourceElement<Line2D>(a)) &&
                   pointIsOnCircle(point, snapSourceElement<Circle2D>(b));
        case SourceKind::lineEllipse:
            return pointHasLineCoincidence(point, snapSourceElement<Line2D>(a)) &&
                   pointIsOnEllipse(point, snapSourceElement<Ellipse2D>(b));
        case SourceKind::lineArc:
            return pointHasLineCoincidence(point, snapSourceElement<Line2D>(a)) &&
                   pointIsOnArc(point, snapSourceElement<Arc2D>(b));
        case SourceKind::circleArc:
            return pointIsOnCircle(point, snapSourceElement<Circle2D>(a)) &&
                   pointIsOnArc(point, snapSourceElement<Arc2D>(b));
        case SourceKind::arcArc:
            return pointIsOnArc(point, snapSourceElement<Arc2D>(a)) && pointIsOnArc(point, snapSourceElement<Arc2D>(b));
    }
    return false;
}

// With a crossing in reach, the order of preference is: the anchor of a tangency between its two
// curves, a point tied to both curves, a point standing at the crossing, a tangent anchor tied to
// both, a nearby point or anchor no farther from the cursor than the crossing, and last the
// crossing itself. The kind of the target tells findOrCreateSnappablePoint whether constraints are
// still to be added. The view scale must be above zero, as it divides the reaches.
std::optional<SketchPointSnapping::SnapTarget> SketchPointSnapping::resolveSnapTarget(const Point2& cursor,
                                                                                      double viewScale,
                                                                                      const Line2D* excludedLine) {
    using Kind = SnapTarget::Kind;
    // At a view scale of 4 the reaches become 3 for points, 3 for crossings and 6 for tangent
    // anchors, in sketch units, so zooming in allows finer picks.
    const double pointTolerance = snapPointTolerance / viewScale;
    const double inferenceTolerance = snapInferenceTolerance / viewScale;
    const double anchorTolerance = snapAnchorTolerance / viewScale;
    // A line's end never snaps onto its own start: a short line would vanish.
    const Point2D* ownStart = excludedLine ? excludedLine->point1.get() : nullptr;
    const auto nearestPoint =
        index_.current().nearestPoint(cursor, pointTolerance, [&](const Point2D& p) { return &p != ownStart; });
    const auto nearestAnchor = findNearestTangentAnchor(cursor, anchorTolerance);
    const auto candidate = index_.current().nearestCandidate(cursor, inferenceTolerance, excludedLine);
    if (!candidate) {
        // Without a crossing the anchor wins even when it is farther: at scale 1, an anchor 20
        // away is taken before a plain point 5 away.
        if (nearestAnchor) return SnapTarget{Kind::existing, nearestAnchor->first, std::nullopt};
        if (nearestPoint) return SnapTarget{Kind::existing, nearestPoint->first, std::nullopt};
        return std::nullopt;
    }
    // Measured from the cursor, so that it compares directly with the distances of the nearest
    // point and anchor below.
    const double candidateDistance = (candidate->point - cursor).norm();
    // Returned as plain existing, so no further constraints are put on a point that the tangency
    // already uses as its anchor.
    if (auto anchor = explicitTangentAnchorMatching(candidate->source)) return SnapTarget{Kind::existing, anchor, {}};
    // The matching tolerance is the larger of the point and inference ones.
    const auto onBoth = index_.current().nearestPoint(
        candidate->point, std::max(pointTolerance, inferenceTolerance),
        [&](const Point2D& p) { return pointMatchesInferredSource(p, candidate->source); });
    // Searched around the crossing, not around the cursor. The candidate goes along so that a tie
    // held only by an anchor or an end point can still be completed by the ensure calls.
    if (onBoth) return SnapTarget{Kind::existingMatchingInference, onBoth->first, candidate};
    // A point this close stands for the crossing even if it is tied to neither curve. Reusing it
    // avoids a second point on top of the first, and the candidate's constraints are added to it
    // later.
    if (auto standing = findNearbyPoint(candidate->point, snapCoincidenceTolerance / viewScale))
        return SnapTarget{Kind::existingMatchingInference, standing, candidate};
    // Searched around the cursor with the wider reach, so it can find an anchor tied to both
    // curves that lies too far from the crossing for the searches above.
    const auto anchorOnBoth = index_.current().nearestPoint(cursor, anchorTolerance, [&](const Point2D& p) {
        return isTangentAnchorPoint(p) && pointMatchesInferredSource(p, candidate->source);
    });
    if (anchorOnBoth) return SnapTarget{Kind::existing, anchorOnBoth->first, std::nullopt};
    // A tie goes to the standing point: with the crossing 5 away, a point 5 away is taken, while
    // one 6 away is passed over. Here the plain point is tried before the anchor, the reverse of
    // the order without a crossing.
    if (nearestPoint && nearestPoint->second <= candidateDistance)
        return SnapTarget{Kind::existing, nearestPoint->first, std::nullopt};
    if (nearestAnchor && nearestAnchor->second <= candidateDistance)
        return SnapTarget{Kind::existing, nearestAnchor->first, std::nullopt};
    // Nothing standing was preferred, so the point is null and the caller has to create one from
    // the candidate.
    return SnapTarget{Kind::inferredCandidate, nullptr, candidate};
}

// Unlike resolveSnapTarget this may change the sketch, the design and the script. Null means that
// nothing was in reach, and the caller has to provide a point of its own.
std::shared_ptr<Point2D> SketchPointSnapping::findOrCreateSnappablePoint(const Point2& cursor, double viewScale,
                                                                         const Line2D* excludedLine) {
    const auto target = resolveSnapTarget(cursor, viewScale, excludedLine);
    if (!target) return nullptr;
    switch (target->kind) {
        case SnapTarget::Kind::existing: return target->point;
        case SnapTarget::Kind::existingMatchingInference:
            applyInferredConstraints(target->point, target->candidate->source);
            // The point is not new, but the constraints on it may be, so the model is marked as
            // changed here too.
            model_->didChange.markChanged();
            return target->point;
        case SnapTarget::Kind::inferredCandidate: return materializeInferredPoint(*target->candidate);
    }
    return nullptr;
}

// Creates the point at the crossing's coordinates, in the active plane and the current sketch. It
// has to exist before the constraints, which refer to its 3D element and, in the script, to its
// name.
std::shared_ptr<Point2D> SketchPointSnapping::materializeInferredPoint(const InferredIntersectionCandidate& candidate) {
    model_->initializeStateManagement();
    auto point = model_->geometryFactory().createPoint2D(
        candidate.point.x(), candidate.point.y(), model_->plane(), std::nullopt, model_->currentSketchIndex());
    // The coordinates only place the point for now; the constraints are what keep it on both
    // curves when one of them moves.
    applyInferredConstraints(point, candidate.source);
    model_->didChange.markChanged();
    return point;
}

// Adds one tie for each curve, the first before the second, which is also the order of their
// script lines. Repeating it for the same point and source is harmless, since each ensure call
// skips a constraint that already stands. The true asks for the script line; ensurePointOnArc
// takes no such argument because it asks for the line itself.
void SketchPointSnapping::applyInferredConstraints(const std::shared_ptr<Point2D>& point,
                                                   const InferredIntersectionSource& source) {
    using namespace SketchPointConstraints;
    SketchModel& model = *model_;
    const auto& a = source.first;
    const auto& b = source.second;
    switch (source.kind) {
        case SourceKind::lineLine:
            ensurePointLineCoincidentConstraint(model, point, snapSourceShared<Line2D>(a), true);
            ensurePointLineCoincidentConstraint(model, point, snapSourceShared<Line2D>(b), true);
            break;
        case SourceKind::lineCircle:
            ensurePointLineCoincidentConstraint(model, point, snapSourceShared<Line2D>(a), true);
            ensurePointOnCircleConstraint(model, point, snapSourceShared<Circle2D>(b), true);
            break;
        case SourceKind::lineEllipse:
            ensurePointLineCoincidentConstraint(model, point, snapSourceShared<Line2D>(a), true);
            ensurePointOnEllipseConstraint(model, point, snapSourceShared<Ellipse2D>(b), true);
            break;
        case SourceKind::lineArc:
            ensurePointLineCoincidentConstraint(model, point, snapSourceShared<Line2D>(a), true);
            ensurePointOnArc(model, point, snapSourceShared<Arc2D>(b));
            break;
        case SourceKind::circleArc:
            ensurePointOnCircleConstraint(model, point, snapSourceShared<Circle2D>(a), true);
            ensurePointOnArc(model, point, snapSourceShared<Arc2D>(b));
            break;
        case SourceKind::arcArc:
            ensurePointOnArc(model, point, snapSourceShared<Arc2D>(a));
            ensurePointOnArc(model, point, snapSourceShared<Arc2D>(b));
            break;
    }
}

}  // namespace brenmoor
