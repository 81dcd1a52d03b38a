// Split points implied by the constraints. Geometry alone finds contacts only
// up to a tolerance and cannot tell a tangency the user asked for from a near
// miss; the constraints know where points were held on curves and where
// curves were held tangent.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <typeinfo>

#include "Design/Constraints/CircleTangentCircle.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointOnEllipseConstraint.hpp"
#include "Design/Constraints/SplineTangentLine.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/AreaDetection/AreaDetectionConstraints.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {

// Tolerance handed to hasConverged. The circle-circle and spline-line tangencies and the
// point-on-curve rules ask it; the circle-line and ellipse-line tangencies judge by the measured
// miss instead.
constexpr double kConvergence = 1e-6;

// Accepts 0 to 1 with a millionth of slack at either end: 1.0000005 still counts as on the line,
// 1.00001 lies on its prolongation. A NaN fails both comparisons and is rejected.
bool onFiniteSegment(double lineParameter) { return lineParameter >= -1e-6 && lineParameter <= 1.000001; }

Point2 toPoint(const std::array<double, 2>& p) { return {p[0], p[1]}; }

// A circle or an arc with its centre and radius (an arc's from its start point).
struct Round {
    const Element2D* element = nullptr;
    // Null for a full circle, which is how sweepHolds knows there is no sweep to test.
    const Arc2D* arc = nullptr;
    Point2 center{0, 0};
    double radius = 0;
};

// Gives nullopt for null and for anything but a circle or an arc, so callers can pass in the
// result of roundTwin unchecked. An arc centred at (0, 0) that starts at (3, 4) gets radius 5.
std::optional<Round> roundOf(const Element2D* element) {
    if (!element) return std::nullopt;
    if (const auto* circle = elementAs<Circle2D>(element)) {
        return Round{element, nullptr, circle->center->p, circle->radius};
    }
    if (const auto* arc = elementAs<Arc2D>(element)) {
        return Round{element, arc, arc->center->p, (arc->startPoint->p - arc->center->p).norm()};
    }
    return std::nullopt;
}

// The arc's sweep holds the point's angle about its centre; any circle does.
bool sweepHolds(const Round& round, const Point2& point) {
    if (!round.arc) return true;
    // The angle is passed as atan2 gives it, between -π and π and not wrapped to 0 to 2π, so
    // containsAngle has to cope with negative angles.
    return round.arc->containsAngle(std::atan2(point.y() - round.center.y(), point.x() - round.center.x()));
}

// The working maps of one scan and the rules that fill the results.
class ConstraintScan {
public:
    // Holds references to the caller's result maps, so a scan must not outlive them. engine_ has
    // to be set before the twin maps are built, because registering arc ends calls its
    // parameterOnElement.
    ConstraintScan(const AreaDetectionEngine& engine, const AreaDetectionEngine::Elements& elements,
                   const Plane3D* plane, SplitPointMap& splitPoints, ElementPairSet& connectedPairs,
                   TangentDiagnosticMap& tangentDiagnostics)
        : plane_(plane), engine_(engine), splitPoints_(splitPoints), connectedPairs_(connectedPairs),
          tangentDiagnostics_(tangentDiagnostics) {
        // The frame is set exactly when a plane was given. Rules that dereference planePoint
        // without a test depend on this and return early when plane_ is null.
        if (plane) frame_ = plane->localFrame();
        buildTwinMaps(elements);
    }

    // First pass: notes for each 3D point the lines, circles and arcs it is held on. The lists
    // must be complete before apply runs, because the rule for a point on a circle looks up the
    // lines of that point, whose constraints may stand later in the list.
    void collectTargets(const Constraint& constraint) {
        if (const auto* onCircle = constraintAs<PointOnCircleConstraint>(&constraint)) {
            if (const Element2D* target = roundTwin(onCircle->circle.get()); target && onCircle->point) {
                pointToCircleTargets_[onCircle->point->objectId()].push_back(target);
            }
        } else if (const auto* onLine = constraintAs<PointLineCoincidentConstraint>(&constraint)) {
            if (const Element2D* target = twin(lines_, onLine->line.get()); target && onLine->point) {
                pointToLineTargets_[onLine->point->objectId()].push_back(target);
            }
        }
    }

    // Second pass: cuts and connects the elements. The tangencies with lines fill
    // tangentDiagnostics_ and anchors_, which pointOnCircle and pointOnLine read, so these two see
    // what constraints earlier in the list have left there.
    void apply(const Constraint& constraint) {
        if (const auto* c = constraintAs<CircleTangentLine>(&constraint)) {
            circleTangentLine(*c);
        } else if (const auto* c = constraintAs<CircleTangentCircle>(&constraint)) {
            circleTangentCircle(*c);
        } else if (const auto* c = constraintAs<EllipseTangentLine>(&constraint)) {
            ellipseTangentLine(*c);
        } else if (const auto* c = constraintAs<SplineTangentLine>(&constraint)) {
            splineTangentLine(*c);
        } else if (const auto* c = constraintAs<PointOnCircleConstraint>(&constraint)) {
            pointOnCircle(*c);
        } else if (const auto* c = constraintAs<PointLineCoincidentConstraint>(&constraint)) {
            pointOnLine(*c);
        } else if (const auto* c = constraintAs<PointOnEllipseConstraint>(&constraint)) {
            pointOnEllipse(*c);
        }
    }

private:
    using TwinMap = std::unordered_map<ObjectId, const Element2D*>;
    struct EndpointUse {
        const Element2D* element;
        double parameter;
    };

    // Constraints refer to 3D elements while split points belong to sketch elements; these maps
    // lead from the identity of the one to the other. If two sketch elements share a 3D twin, the
    // later one wins. The entries of the list must not be null.
    void buildTwinMaps(const AreaDetectionEngine::Elements& elements) {
        for (const auto& shared : elements) {
            const Element2D* element = shared.get();
            visitElement(*element, Overloaded{
                                       [&](const Line2D& line) {
                                           // The link to the 3D line is weak. Once the twin is
                                           // gone, no constraint on that line resolves to this
                                           // element, yet its end points are still registered
                                           // below.
                                           if (const auto twin3D = line.line3D.lock())
                                               lines_[twin3D->objectId()] = element;
                                           addEndpoint(line.point1, element, 0);
                                           addEndpoint(line.point2, element, 1);
                                       },
                                       [&](const Circle2D& circle) {
                                           if (circle.circle3D) circles_[circle.circle3D->objectId()] = element;
                                       },
                                       [&](const Arc2D& arc) {
                                           if (arc.arc3D) arcs_[arc.arc3D->objectId()] = element;
                                           for (const auto* end : {&arc.startPoint, &arc.endPoint}) {
                                               if (*end) {
                                                   addEndpoint(
                                                       *end, element, engine_.parameterOnElement(element, (*end)->p));
                                               }
                                           }
                                       },
                                       [&](const Ellipse2D& ellipse) {
                                           if (ellipse.ellipse3D) ellipses_[ellipse.ellipse3D->objectId()] = element;
                                       },
                                       [&](const Spline2D& spline) {
                                           if (spline.spline3D) splines_[spline.spline3D->objectId()] = element;
                                       },
                                       [](const Point2D&) {},
                                       [](const Area2DAdapter&) {},
                                   });
        }
    }

    // Elements that share a 3D end point gather in one list, which is how a cut at that point
    // reaches all of them. A 2D point without a live 3D point is left out.
    void addEndpoint(const std::shared_ptr<Point2D>& point, const Element2D* element, double parameter) {
        if (!point) return;
        if (const auto point3D = point->point3D.lock()) endpoints_[point3D->objectId()].push_back({element, parameter});
    }

    // Null stands both for a missing 3D element and for one without a counterpart among the
    // scanned elements; the rules skip the constraint in either case.
    static const Element2D* twin(const TwinMap& map, const Element3D* element) {
        if (!element) return nullptr;
        const auto it = map.find(element->objectId());
        return it == map.end() ? nullptr : it->second;
    }
    // A 3D circle's twin among the circles first, then among the arcs.
    const Element2D* roundTwin(const Element3D* circle) const {
        const Element2D* found = twin(circles_, circle);
        return found ? found : twin(arcs_, circle);
    }

    // The reference stays valid while a rule loops over it, since endpoints_ is filled during
    // construction and not changed afterwards. The shared empty list spares callers a test for
    // null or unregistered points.
    const std::vector<EndpointUse>& endpointsAt(const std::shared_ptr<Point3D>& point) const {
        static const std::vector<EndpointUse> none;
        if (!point) return none;
        const auto it = endpoints_.find(point->objectId());
        return it == endpoints_.end() ? none : it->second;
    }

    std::optional<Point2> planePoint(const Point3D& point) const {
        if (!frame_) return std::nullopt;
        return frame_->toSketch(point.toVector());
    }

    void split(const Point2& point, bool isTangent, const Element2D& element) {
        engine_.addSplitPoint(point, isTangent, element, splitPoints_);
    }
    void connect(const Element2D& a, const Element2D& b) {
        connectedPairs_.insert(ElementPairKey(a.objectId(), b.objectId()));
    }
    // Each pair has one record, so a later constraint on the same curve and line replaces the
    // earlier one. The map gets a copy: changes made to the diagnostic after this call are not
    // stored.
    void record(const AreaTangentDiagnostic& diagnostic) { tangentDiagnostics_[diagnostic.pairKey] = diagnostic; }

    // The common end of an accepted line–curve tangency: both cut at the
    // contact, and so is every other line or arc that ends at the anchor.
    void acceptTangency(AreaTangentDiagnostic& diagnostic, const Point2& p, const Element2D& curve,
                        const Element2D& line, const std::shared_ptr<Point3D>& anchor) {
        // Must be set before record copies the diagnostic, because canonicalTangentPoint hands out
        // only contacts that carry this flag.
        diagnostic.acceptedTopology = true;
        split(p, true, curve);
        split(p, true, line);
        if (anchor) {
            for (const auto& use : endpointsAt(anchor)) {
                // The tangent line has already been cut above. A second line that begins at the
                // anchor is cut at the same p, without the tangent mark, and paired with both the
                // curve and the tangent line.
                if (use.element == &line) continue;
                split(p, false, *use.element);
                connect(curve, *use.element);
                connect(line, *use.element);
            }
        }
        connect(curve, line);
        record(diagnostic);
    }

    void bindAnchor(const std::shared_ptr<Point3D>& anchor, const Element2D& line, const Element2D& curve,
                    bool onSegment) {
        // Remembers whether the contact lies on the drawn part of the line, so that pointOnLine
        // can later decide whether the anchor may cut it.
        if (anchor) anchors_[anchor->objectId()].push_back({line.objectId(), curve.objectId(), onSegment});
    }

    // Fills in the identities only. The rules add the contact and the acceptance as far as their
    // tests get, so a rejected tangency still leaves a record behind.
    static AreaTangentDiagnostic startRecord(const Element2D& curve, const Element2D& line) {
        AreaTangentDiagnostic diagnostic;
        diagnostic.pairKey = ElementPairKey(curve.objectId(), line.objectId());
        diagnostic.curveElementID = curve.objectId();
        diagnostic.lineElementID = line.objectId();
        return diagnostic;
    }

    void circleTangentLine(const CircleTangentLine& constraint) {
        if (!plane_) return;
        const Element2D* line = twin(lines_, constraint.line.get());
        const auto curve = roundOf(roundTwin(constraint.circle.get()));
        if (!line || !curve) return;
        AreaTangentDiagnostic diagnostic = startRecord(*curve->element, *line);
        const double threshold = constraint.interactiveTangencyMissThreshold();
        // The candidate from the anchor point has priority; the projected one is computed only
        // when the anchor gives none.
        auto candidate = constraint.anchorCandidate(*plane_);
        if (!candidate && constraint.circle && constraint.line) {
            candidate = CircleTangentLine::projectedTangencyCandidate(*constraint.circle, *constraint.line, *plane_);
        }
        if (!candidate) return record(diagnostic);
        diagnostic.tangentPoint = toPoint(candidate->tangentPoint);
        const bool onSegment = onFiniteSegment(candidate->lineParameter);
        // Bound before the tests that follow: a tangency on the line's prolongation is rejected
        // next, and its anchor must still keep pointOnLine from cutting the line.
        bindAnchor(constraint.anchorPoint, *line, *curve->element, onSegment);
        // Written as a negated comparison so that a NaN miss is rejected as well.
        if (!(candidate->miss < threshold) || !onSegment) return record(diagnostic);
        // The candidate is the starting point of the refinement and stands unchanged when the
        // refinement yields nothing.
        const Point2 p =
            engine_.intersectionService.refineTangentPoint(*curve->element, *line, *diagnostic.tangentPoint, threshold)
                .value_or(*diagnostic.tangentPoint);
        diagnostic.tangentPoint = p;
        // The refined point is tested, since it is the one that would cut the curve. A contact
        // outside the arc's sweep is recorded without being accepted.
        if (!sweepHolds(*curve, p)) return record(diagnostic);
        acceptTangency(diagnostic, p, *curve->element, *line, constraint.anchorPoint);
    }

    // Covers circles and arcs that touch from outside, as the centre distance is compared with the
    // sum of the radii. It works without a plane and leaves no diagnostic, so
    // canonicalTangentPoint cannot find this contact.
    void circleTangentCircle(const CircleTangentCircle& constraint) {
        const auto first = roundOf(roundTwin(constraint.c1.get()));
        const auto second = roundOf(roundTwin(constraint.c2.get()));
        if (!first || !second) return;
        const double d = (second->center - first->center).norm();
        if (!(d > 1e-12)) return;
        const double sum = first->radius + second->radius;
        // Radii 10 and 5 give a sum of 15 and max(1.5, 3) = 3, so centre distances strictly
        // between 12 and 18 pass. Above a sum of 30 the tenth takes over from the fixed 3.
        const double threshold = std::max(0.1 * sum, 3.0);
        if (!(std::fabs(d - sum) < threshold)) return;
        const bool converged = constraint.hasConverged(kConvergence);
        // Divides the line between the centres in the ratio of the radii. With radii 10 and 5 and
        // centres 15.3 apart, the guess lies 10.2 from the first and 5.1 from the second, sharing
        // the gap in proportion.
        const Point2 guess = first->center + (first->radius / sum) * (second->center - first->center);
        const Point2 p =
            engine_.intersectionService.refineTangentPoint(*first->element, *second->element, guess, threshold)
                .value_or(guess);
        if (!sweepHolds(*first, p) || !sweepHolds(*second, p)) return;
        // A contact that is near but not converged still cuts both curves, only without the
        // tangent mark and without connecting the pair.
        split(p, converged, *first->element);
        split(p, converged, *second->element);
        if (converged) connect(*first->element, *second->element);
    }

    void ellipseTangentLine(const EllipseTangentLine& constraint) {
        if (!plane_) return;
        // The cast is valid because buildTwinMaps puts nothing but Ellipse2D elements into
        // ellipses_; a null twin stays null and is caught below. The same holds for the cast from
        // lines_ in splineTangentLine.
        const auto* ellipse = static_cast<const Ellipse2D*>(twin(ellipses_, constraint.ellipse.get()));
        const Element2D* line = twin(lines_, constraint.line.get());
        if (!ellipse || !line) return;
        const Point2 f1 = ellipse->focus1->p, f2 = ellipse->focus2->p, on = ellipse->point->p;
        // Half the sum of the distances from a point on the ellipse to its foci is the semi-major
        // axis: foci (-3, 0) and (3, 0) with the point (0, 4) give (5 + 5) / 2 = 5.
        const double a = ((on - f1).norm() + (on - f2).norm()) / 2;
        const double threshold = std::max(0.1 * a, 3.0);
        AreaTangentDiagnostic diagnostic = startRecord(*ellipse, *line);
        const auto candidate = constraint.projectedTangencyCandidate(*plane_);
        if (!candidate) return record(diagnostic);
        const Point2 c = toPoint(candidate->tangentPoint);
        diagnostic.tangentPoint = c;
        // Measures the error in the sum of the focal distances, not the distance to the curve. On
        // the ellipse with foci (-3, 0) and (3, 0) and a = 5, the point (6, 0) gives 9 + 3 - 10 =
        // 2 though it lies 1 outside.
        const double miss = std::fabs((c - f1).norm() + (c - f2).norm() - 2 * a);
        const bool onSegment = onFiniteSegment(candidate->lineParameter);
        bindAnchor(constraint.anchorPoint, *line, *ellipse, onSegment);
        if (!(miss < threshold) || !onSegment) return record(diagnostic);
        const Point2 p = engine_.intersectionService.refineTangentPoint(*ellipse, *line, c, threshold).value_or(c);
        diagnostic.tangentPoint = p;
        acceptTangency(diagnostic, p, *ellipse, *line, constraint.anchorPoint);
    }

    void splineTangentLine(const SplineTangentLine& constraint) {
        if (!plane_ || !constraint.spline) return;
        const Element2D* spline = twin(splines_, constraint.spline.get());
        const auto* line = static_cast<const Line2D*>(twin(lines_, constraint.line.get()));
        if (!spline || !line) return;
        const auto& controls = constraint.spline->controlPoints;
        const std::int64_t index = constraint.controlPointIndex;
        // The index is compared as a signed number, so a negative one is turned away before the
        // conversion to size_t could wrap it to a huge value.
        if (index < 0 || index >= static_cast<std::int64_t>(controls.size())) return;
        const auto& position = controls[static_cast<std::size_t>(index)].position;
        if (!position) return;
        const Point2 anchor = *planePoint(*position);
        const Point2 p1 = line->point1->p, p2 = line->point2->p, d = p2 - p1;
        // Distance to the infinite line, or to its first point when the line has practically no
        // length and the division would fail. For a line from (0, 0) to (50, 0) and a control
        // point at (20, 4) it is 200 / 50 = 4, below the threshold of 5.
        const double distance = d.squaredNorm() <= 1e-24 ? (anchor - p1).norm()
                                                         : std::fabs(Curves::cross(anchor - p1, d)) / d.norm();
        const double threshold = std::max(0.1 * d.norm(), 3.0);
        if (!(distance < threshold)) return;
        const bool converged = constraint.hasConverged(kConvergence);
        const Point2 p =
            engine_.intersectionService.refineTangentPoint(*spline, *line, anchor, threshold).value_or(anchor);
        // As with two circles, a contact that has not converged cuts both elements but is neither
        // marked tangent nor connected.
        split(p, converged, *spline);
        split(p, converged, *line);
        if (converged) connect(*spline, *line);
    }

    void pointOnCircle(const PointOnCircleConstraint& constraint) {
        if (!plane_ || !constraint.hasConverged(kConvergence) || !constraint.point) return;
        // The constraint has to yield a point of its own even when an accepted tangency then
        // supplies the coordinates.
        const auto ip = constraint.intersectionPoint(*plane_);
        if (!ip) return;
        const Element2D* target = roundTwin(constraint.circle.get());
        if (!target) return;
        // If the same point is also held on a line with an accepted tangency to this curve, that
        // contact is reused. Both constraints then cut at identical coordinates rather than at two
        // points a rounding error apart.
        const Point2 p = AreaDetectionEngine::canonicalTangentPoint(constraint.point->objectId(), nullptr, target,
                                                                    tangentDiagnostics_, pointToLineTargets_,
                                                                    pointToCircleTargets_)
                             .value_or(toPoint(ip->point));
        split(p, false, *target);
        // Lines and arcs that end at the held point are cut at p as well, so they meet the curve
        // in one common point.
        for (const auto& use : endpointsAt(constraint.point)) {
            split(p, false, *use.element);
            connect(*target, *use.element);
        }
    }

    void pointOnLine(const PointLineCoincidentConstraint& constraint) {
        if (!plane_ || !constraint.hasConverged(kConvergence) || !constraint.point) return;
        const auto ip = constraint.intersectionPoint(*plane_);
        if (!ip) return;
        const Element2D* line = twin(lines_, constraint.line.get());
        if (!line) return;
        // A point anchoring a tangency on the line's prolongation does not cut it.
        if (const auto it = anchors_.find(constraint.point->objectId()); it != anchors_.end()) {
            for (const auto& binding : it->second) {
                // The first binding that names this line decides. If its contact lay on the
                // prolongation, the whole constraint is dropped, including the cuts and
                // connections of other elements ending at the point.
                if (binding.lineElementID != line->objectId()) continue;
                if (!binding.liesOnFiniteLineSegment) return;
                break;
            }
        }
        // The counterpart of the lookup in pointOnCircle: here the line is given, and the circles
        // and arcs holding the point are searched for an accepted contact.
        const Point2 p = AreaDetectionEngine::canonicalTangentPoint(constraint.point->objectId(), line, nullptr,
                                                                    tangentDiagnostics_, pointToLineTargets_,
                                                                    pointToCircleTargets_)
                             .value_or(toPoint(ip->point));
        split(p, false, *line);
        for (const auto& use : endpointsAt(constraint.point)) {
            // The held point may be an end of this very line, which has just been cut and needs no
            // pairing with itself.
            if (use.element == line) continue;
            split(p, false, *use.element);
            connect(*line, *use.element);
        }
    }

    void pointOnEllipse(const PointOnEllipseConstraint& constraint) {
        if (!plane_ || !constraint.hasConverged(kConvergence) || !constraint.point) return;
        // The held point itself, brought into sketch coordinates, makes the cut; accepted
        // tangencies are not consulted here.
        const Point2 p = *planePoint(*constraint.point);
        const Element2D* ellipse = twin(ellipses_, constraint.ellipse.get());
        if (!ellipse) return;
        split(p, false, *ellipse);
        for (const auto& use : endpointsAt(constraint.point)) {
            split(p, false, *use.element);
            connect(*ellipse, *use.element);
        }
    }

    // May be null, in which case circleTangentCircle is the one rule that still acts.
    const Plane3D* plane_;
    const AreaDetectionEngine& engine_;
    SplitPointMap& splitPoints_;
    ElementPairSet& connectedPairs_;
    TangentDiagnosticMap& tangentDiagnostics_;
    std::optional<PlaneFrame> frame_;
    TwinMap lines_, circles_, arcs_, ellipses_, splines_;
    std::unordered_map<ObjectId, std::vector<EndpointUse>> endpoints_;
    // Keyed by the 3D point's identity. The element pointers are borrowed from the scanned list,
    // like those in the twin maps.
    AreaDetectionEngine::PointTargets pointToLineTargets_, pointToCircleTargets_;
    std::unordered_map<ObjectId, std::vector<AreaDetectionEngine::ExplicitTangentAnchorBinding>> anchors_;
};

}  // namespace

// Adds to the three maps without clearing them, so a caller can bring in split points found by
// other means. The working maps live for this one call.
void AreaDetectionEngine::scanConstraints(const Constraints& constraints, const Elements& elements,
                                          const Plane3D* plane, SplitPointMap& splitPoints,
                                          ElementPairSet& connectedPairs,
                                          TangentDiagnosticMap& tangentDiagnostics) const {
    ConstraintScan scan(*this, elements, plane, splitPoints, connectedPairs, tangentDiagnostics);
    // Only the kinds the memo of detections keys on are looked at.
    for (const auto& constraint : constraints) {
        if (constraint && areaDetectionReads(*constraint)) scan.collectTargets(*constraint);
    }
    for (const auto& constraint : constraints) {
        if (constraint && areaDetectionReads(*constraint)) scan.apply(*constraint);
    }
}

void AreaDetectionEngine::addSplitPoint(const Point2& point, bool isTangent, const Element2D& element,
                                        SplitPointMap& splitPoints) const {
    // A NaN or infinite coordinate is dropped here, so the rules can pass on computed points
    // unchecked. Repeated points are not filtered; canonicalizeSplitPoints merges those.
    if (!point.allFinite()) return;
    splitPoints[element.objectId()].push_back({point, parameterOnElement(&element, point), isTangent});
}

// Lines give a fraction from 0 to 1, circles and arcs an angle from 0 up to 2π, ellipses their
// parameter angle, and splines the parameter of the closest point. Null, other kinds and an empty
// spline give 0.
double AreaDetectionEngine::parameterOnElement(const Element2D* element, const Point2& point) const {
    // Moves the negative half of the atan2 range up by a full turn: a point straight below the
    // centre comes out as 3π/2 instead of -π/2.
    auto wrapped = [](double angle) { return angle < 0 ? angle + 2 * std::numbers::pi : angle; };
    if (!element) return 0;
    if (const auto* line = elementAs<Line2D>(element)) {
        const Point2 d = line->point2->p - line->point1->p;
        // Lines no longer than a thousandth count as a point, which also keeps the division below
        // away from zero.
        if (!(d.squaredNorm() > 1e-6)) return 0;
        // Projects the point onto the line. From (0, 0) to (10, 0), the point (4, 3) gives 40 /
        // 100 = 0.4, and (12, 0) is clamped to 1. Clamping lets a NaN through, hence the test that
        // follows.
        const double t = std::clamp((point - line->point1->p).dot(d) / d.squaredNorm(), 0.0, 1.0);
        return std::isnan(t) ? 0 : t;
    }
    if (const auto* circle = elementAs<Circle2D>(element)) {
        return wrapped(std::atan2(point.y() - circle->center->p.y(), point.x() - circle->center->p.x()));
    }
    if (const auto* ellipse = elementAs<Ellipse2D>(element)) {
        const EllipseCurve g = intersectionService.ellipseGeometry(*ellipse);
        const double c = std::cos(g.rotation), s = std::sin(g.rotation);
        const double dx = point.x() - g.center.x(), dy = point.y() - g.center.y();
        const double x = dx * c + dy * s, y = dy * c - dx * s;
        // Turned into the ellipse's own axes and divided by the semi-axes, the offset gives the
        // parameter angle, not the visible one. With a = 4 and b = 2, the unrotated offset (2.83,
        // 1.41) gives π/4, although it is seen at about 27 degrees.
        return wrapped(std::atan2(y / std::max(g.b, 1e-6), x / std::max(g.a, 1e-6)));
    }
    if (const auto* spline = elementAs<Spline2D>(element)) {
        if (spline->segments().empty()) return 0;
        return intersectionService.closestParameter(*spline, point).value_or(0);
    }
    if (const auto* arc = elementAs<Arc2D>(element)) {
        return wrapped(std::atan2(point.y() - arc->center->p.y(), point.x() - arc->center->p.x()));
    }
    return 0;
}

std::optional<Point2> AreaDetectionEngine::canonicalTangentPoint(ObjectId pointID, const Element2D* lineElement,
                                                                 const Element2D* curveElement,
                                                                 const TangentDiagnosticMap& tangentDiagnostics,
                                                                 const PointTargets& pointToLineTargets,
                                                                 const PointTargets& pointToCircleTargets) {
    auto acceptedContact = [&](const Element2D& a, const Element2D& b) -> std::optional<Point2> {
        // The pair is looked up curve first or line first depending on the caller, while
        // startRecord stores it curve first, so ElementPairKey has to treat both orders alike.
        const auto it = tangentDiagnostics.find(ElementPairKey(a.objectId(), b.objectId()));
        if (it == tangentDiagnostics.end() || !it->second.acceptedTopology) return std::nullopt;
        return it->second.tangentPoint;
    };
    auto firstAccepted = [&](const Element2D& element, const PointTargets& targets) -> std::optional<Point2> {
        const auto it = targets.find(pointID);
        if (it == targets.end()) return std::nullopt;
        // The targets are tried in the order in which collectTargets met them, and the first
        // accepted contact wins.
        for (const Element2D* other : it->second) {
            if (auto contact = acceptedContact(element, *other)) return contact;
        }
        return std::nullopt;
    };
    // The curve is tried first; the line is consulted only when the curve gives no contact. With
    // neither element the result is nullopt, and the callers fall back on the constraint's own
    // intersection point.
    if (curveElement) {
        if (auto contact = firstAccepted(*curveElement, pointToLineTargets)) return contact;
    }
    if (lineElement) return firstAccepted(*lineElement, pointToCircleTargets);
    return std::nullopt;
}

}  // namespace brenmoor
