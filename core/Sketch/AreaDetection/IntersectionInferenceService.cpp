/*
 * Finds the points where lines, circles, ellipses and arcs of a sketch meet, each with the two
 * elements it comes from. Padded bounding boxes go through a grid, and only pairs whose boxes
 * overlap reach the exact formula for their kinds. Tangent constraints then add touching points
 * that those formulas missed. The list is thinned of near-duplicates, and nearestCandidate picks
 * from what is left. Order matters throughout: of two candidates at one place the earlier stays,
 * and its elements are the ones reported.
 */
#include "Sketch/AreaDetection/IntersectionInferenceService.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/EllipseTangentLine.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Sketch/AreaDetection/BoundsGrid.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Utilities/ClampedInteger.hpp"

namespace brenmoor {

namespace {

using Kind = InferredIntersectionSource::Kind;

// Points this close count as one, both within a pair of elements and across pairs. The cells in
// dedupeCandidates must not be narrower than this.
constexpr double inferenceDuplicateDistance = 1e-6;

bool inferenceParameterOnSegment(double t) { return t >= -1e-6 && t <= 1.000001; }

// Twice the signed area of the triangle the two vectors span, so it is 0 for parallel ones and
// grows with both lengths.
double inferenceCross(const Point2& a, const Point2& b) { return a.x() * b.y() - a.y() * b.x(); }

// Keeps a point unless one kept before lies within 1e-6.
std::vector<Point2> dedupeInferredPoints(const std::vector<Point2>& points) {
    std::vector<Point2> kept;
    for (const auto& p : points) {
        const bool seen = std::any_of(
            kept.begin(), kept.end(), [&](const Point2& k) { return (k - p).norm() <= inferenceDuplicateDistance; });
        if (!seen) kept.push_back(p);
    }
    return kept;
}

// The roots of a·t² + b·t + c within the segment's slack, clamped onto it: one
// for a discriminant within the tolerance of 0 (a tangency), else two in
// ascending order.
std::vector<double> segmentQuadraticRoots(double a, double b, double c) {
    const double discriminant = b * b - 4 * a * c;
    // Relative to the larger term, but never below 1e-9. With b² = 400 and 4ac = 400.0000002 the
    // discriminant is −2e-7 and the tolerance 4e-7, so the near miss still counts as a tangency.
    const double tolerance = std::max({std::fabs(b * b), std::fabs(4 * a * c), 1.0}) * 1e-9;
    std::vector<double> roots;
    if (discriminant < -tolerance) return roots;
    if (std::fabs(discriminant) <= tolerance) {
        // Both callers return early for an a of 1e-9 or less, so the divisor is not 0.
        roots.push_back(-b / (2 * a));
    } else {
        const double root = std::sqrt(discriminant);
        roots.push_back((-b - root) / (2 * a));
        roots.push_back((-b + root) / (2 * a));
    }
    std::vector<double> accepted;
    for (const double t : roots)
        if (inferenceParameterOnSegment(t)) accepted.push_back(std::clamp(t, 0.0, 1.0));
    return accepted;
}

// Puts p1 + t·d into the circle's equation and solves for t. For a segment from (−2, 0) to (2, 0)
// and a unit circle at the origin, a = 16, b = −16 and c = 3 give t = 0.25 and 0.75, the points
// (−1, 0) and (1, 0).
std::vector<Point2> segmentCircleIntersections(const Point2& p1, const Point2& p2, const Point2& centre,
                                               double radius) {
    const Point2 d = p2 - p1;
    const double a = d.squaredNorm();
    if (a <= 1e-9) return {};
    const Point2 f = p1 - centre;
    std::vector<Point2> points;
    for (const double t : segmentQuadraticRoots(a, 2 * d.dot(f), f.squaredNorm() - radius * radius))
        points.push_back(p1 + t * d);
    return dedupeInferredPoints(points);
}

// Two full circles: none when concentric or apart, one where they touch.
std::vector<Point2> circleCircleIntersections(const Point2& c1, double r1, const Point2& c2, double r2) {
    const Point2 delta = c2 - c1;
    const double d = delta.norm();
    if (d <= 1e-9 || d > r1 + r2 + 1e-9 || d < std::fabs(r1 - r2) - 1e-9) return {};
    // The common chord stands at right angles to the line of centres, a from c1 along it, and
    // reaches h to either side. Two radii of 5 with centres 6 apart give a = 3 and h = 4.
    const double a = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
    // Circles let through by the 1e-9 slack, or plain rounding, can make the difference slightly
    // negative; it then counts as touching.
    const double h = std::sqrt(std::max(r1 * r1 - a * a, 0.0));
    const Point2 base = c1 + delta * (a / d);
    if (h < 1e-9) return {base};
    const Point2 offset = Point2(-delta.y(), delta.x()) * (h / d);
    return {base + offset, base - offset};
}

double polarAngle(const Point2& point, const Point2& centre) {
    return std::atan2(point.y() - centre.y(), point.x() - centre.x());
}

// Checks the angle alone. That is enough because the callers pass points computed on the arc's
// full circle.
std::vector<Point2> pointsWithinArc(const std::vector<Point2>& points, const Arc2D& arc) {
    std::vector<Point2> kept;
    for (const auto& p : points)
        if (arc.containsAngle(polarAngle(p, arc.center->p))) kept.push_back(p);
    return kept;
}

Point2 planeLocal(const std::array<double, 2>& point) { return {point[0], point[1]}; }

// The elements of one kind by the identity of their 3D twins; a later element
// with the same twin replaces an earlier one.
template <typename Element, typename TwinOf>
std::unordered_map<const void*, std::shared_ptr<Element>> elementsByTwin(
    const std::vector<std::shared_ptr<Element>>& elements, TwinOf twinOf) {
    // The addresses serve only as identities and are not followed. Elements without a twin are
    // left out, so looking up a null twin finds nothing.
    std::unordered_map<const void*, std::shared_ptr<Element>> byTwin;
    for (const auto& element : elements)
        if (const void* twin = twinOf(*element)) byTwin[twin] = element;
    return byTwin;
}

// Null when no element has this twin, which callers take as a sign to skip the constraint or try
// another kind.
template <typename Element>
std::shared_ptr<Element> elementOfTwin(const std::unordered_map<const void*, std::shared_ptr<Element>>& byTwin,
                                       const void* twin) {
    const auto found = byTwin.find(twin);
    return found == byTwin.end() ? nullptr : found->second;
}

// One grid item per line, circle, ellipse and arc, in that order. Boxes are
// padded by the reach of the tolerances (segment slack, near-tangent
// discriminants) so that every pair that can meet is visited.
struct InferenceItems {
    std::vector<BoundsGrid::Box> boxes;
    // The first item number of each kind; lines start at 0. With 4 lines and 2 circles,
    // circlesFrom is 4 and ellipsesFrom 6, so item 5 is circles[1].
    std::size_t circlesFrom = 0, ellipsesFrom = 0, arcsFrom = 0;
};

InferenceItems inferenceItems(const IntersectionInferenceService::Lines& lines,
                              const IntersectionInferenceService::Circles& circles,
                              const IntersectionInferenceService::Ellipses& ellipses,
                              const IntersectionInferenceService::Arcs& arcs) {
    InferenceItems items;
    auto around = [](const Point2& c, double r) { return BoundsGrid::Box{c.x() - r, c.y() - r, c.x() + r, c.y() + r}; };
    for (const auto& line : lines) {
        const Point2 a = line->point1->p, b = line->point2->p;
        // The growth matches the parameter slack along the line, and the fixed part gives level
        // and upright lines a box with some thickness.
        items.boxes.push_back(BoundsGrid::Box{
            std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::max(a.x(), b.x()), std::max(a.y(), b.y())}
                                  .grown(1e-6 * (a - b).norm() + 1e-9));
    }
    items.circlesFrom = items.boxes.size();
    // The size of the radius is used so that a negative one doesn't swap the box's minimum and
    // maximum.
    for (const auto& circle : circles) items.boxes.push_back(around(circle->center->p, std::fabs(circle->radius)));
    items.ellipsesFrom = items.boxes.size();
    std::vector<double> minorAxes;
    for (const auto& ellipse : ellipses) {
        const Point2 f1 = ellipse->focus1->p, f2 = ellipse->focus2->p, q = ellipse->point->p;
        // The distances from a point of the ellipse to the two foci add up to twice the major
        // half-axis. Foci at (±3, 0) and the point (0, 4) give a = 5 and, below, a minor half-axis
        // of 4.
        const double a = ((q - f1).norm() + (q - f2).norm()) / 2;
        minorAxes.push_back(std::sqrt(std::max(a * a - (f2 - f1).squaredNorm() / 4, 0.0)));
        // A square of the major half-axis holds the ellipse however it is turned.
        items.boxes.push_back(around((f1 + f2) / 2, a));
    }
    items.arcsFrom = items.boxes.size();
    for (const auto& arc : arcs) items.boxes.push_back(around(arc->center->p, arc->radius()));

    double spread = 0;
    BoundsGrid::Box all{1e300, 1e300, -1e300, -1e300};
    for (const auto& b : items.boxes) {
        // One box that is not finite would otherwise spoil the spread, and with it the padding of
        // every curve.
        if (!b.isFinite()) continue;
        all = {std::min(all.minX, b.minX), std::min(all.minY, b.minY), std::max(all.maxX, b.maxX),
               std::max(all.maxY, b.maxY)};
    }
    if (all.isFinite()) spread = std::hypot(all.maxX - all.minX, all.maxY - all.minY);
    // A near-tangent discriminant lets a line pass up to about
    // spread²·1e-9 / (2r) outside a circle and still touch it.
    auto curvePad = [&](double size, double smallest) {
        // With a spread of 1000 and a radius of 10 this is 1.1e-5 + 5e-5. The floor of 1e-6 keeps
        // a curve shrunk to nothing from dividing by 0.
        return 1e-6 * (1 + size) + spread * spread * 1e-9 / (2 * std::max(smallest, 1e-6));
    };
    for (std::size_t i = items.circlesFrom; i < items.boxes.size(); ++i) {
        const auto& b = items.boxes[i];
        const double size = (b.maxX - b.minX) / 2;
        // A flat ellipse is padded by its minor half-axis, as the smaller value gives the wider
        // pad.
        const double smallest = i >= items.ellipsesFrom && i < items.arcsFrom ? minorAxes[i - items.ellipsesFrom]
                                                                              : size;
        items.boxes[i] = b.grown(curvePad(size, smallest));
    }
    return items;
}

}  // namespace

// Solves p1 + t·r = q1 + u·s; the cross product with s removes u, the one with r removes t.
// Segments (0, 0)–(4, 0) and (1, −1)–(1, 1) give d = 8, t = 0.25 and u = 0.5, so they meet at (1,
// 0).
std::optional<Point2> IntersectionInferenceService::lineLineIntersection(const Point2& p1, const Point2& p2,
                                                                         const Point2& q1, const Point2& q2) {
    const Point2 r = p2 - p1, s = q2 - q1;
    const double d = inferenceCross(r, s);
    // Parallel segments have no single meeting point, and overlapping ones on the same line give
    // none either. As d scales with both lengths, very short segments end here as well.
    if (std::fabs(d) <= 1e-9) return std::nullopt;
    const double t = inferenceCross(q1 - p1, s) / d;
    const double u = inferenceCross(q1 - p1, r) / d;
    if (!inferenceParameterOnSegment(t) || !inferenceParameterOnSegment(u)) return std::nullopt;
    // t is not clamped here, so the point may lie past an end by the slack.
    return p1 + t * r;
}

std::vector<Point2> IntersectionInferenceService::lineCircleIntersections(const Line2D& line, const Circle2D& circle) {
    return segmentCircleIntersections(line.point1->p, line.point2->p, circle.center->p, circle.radius);
}

std::vector<Point2> IntersectionInferenceService::lineEllipseIntersections(const Line2D& line,
                                                                           const Ellipse2D& ellipse) {
    const Point2 f1 = ellipse.focus1->p, f2 = ellipse.focus2->p, q = ellipse.point->p;
    const double a = ((q - f1).norm() + (q - f2).norm()) / 2;
    if (a <= 1e-9) return {};
    const double c = (f2 - f1).norm() / 2;
    const double bSquared = a * a - c * c;
    // Here the point lies practically on the stretch between the foci; the ellipse has no width
    // and the division by b² below would fail.
    if (bSquared <= 1e-9) return {};
    const Point2 centre = (f1 + f2) / 2;
    // Coinciding foci give an angle of 0, which suits the circle the ellipse then is.
    const double phi = std::atan2(f2.y() - f1.y(), f2.x() - f1.x());
    const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
    // Into the ellipse's frame: the centre subtracted, turned by −φ.
    const Point2 start = line.point1->p - centre, end = line.point2->p - centre;
    const double x1 = start.x() * cosPhi + start.y() * sinPhi, y1 = start.y() * cosPhi - start.x() * sinPhi;
    const double dx = end.x() * cosPhi + end.y() * sinPhi - x1, dy = end.y() * cosPhi - end.x() * sinPhi - y1;
    const double aa = a * a;
    // Coefficients of x²/a² + y²/b² = 1 with the line's x and y put in. For a = 5, b² = 16 and a
    // line from the centre to (0, 8) they are 4, 0 and −1; the roots are ±0.5, and only 0.5 lies
    // on the line, at (0, 4).
    const double A = dx * dx / aa + dy * dy / bSquared;
    if (A <= 1e-9) return {};
    const double B = 2 * (x1 * dx / aa + y1 * dy / bSquared);
    const double C = x1 * x1 / aa + y1 * y1 / bSquared - 1;
    std::vector<Point2> points;
    for (const double t : segmentQuadraticRoots(A, B, C)) {
        const double x = x1 + t * dx, y = y1 + t * dy;
        // Turns the point back by +φ and adds the centre again. Turning and shifting leave t
        // unchanged, so it is valid in both frames.
        points.emplace_back(x * cosPhi - y * sinPhi + centre.x(), x * sinPhi + y * cosPhi + centre.y());
    }
    return dedupeInferredPoints(points);
}

std::vector<Point2> IntersectionInferenceService::lineArcIntersections(const Line2D& line, const Arc2D& arc) {
    return dedupeInferredPoints(
        pointsWithinArc(segmentCircleIntersections(line.point1->p, line.point2->p, arc.center->p, arc.radius()), arc));
}

std::vector<Point2> IntersectionInferenceService::circleArcIntersections(const Circle2D& circle, const Arc2D& arc) {
    return dedupeInferredPoints(
        pointsWithinArc(circleCircleIntersections(circle.center->p, circle.radius, arc.center->p, arc.radius()), arc));
}

// Intersects the two full circles and filters twice, so a point must lie within the span of both
// arcs.
std::vector<Point2> IntersectionInferenceService::arcArcIntersections(const Arc2D& first, const Arc2D& second) {
    return dedupeInferredPoints(pointsWithinArc(
        pointsWithinArc(
            circleCircleIntersections(first.center->p, first.radius(), second.center->p, second.radius()), first),
        second));
}

// Adds touching points for tangent constraints whose line and curve narrowly miss each other in
// the plane. The constraints refer to 3D objects, so the twin maps lead back to the sketch
// elements. A pair whose own formula already finds a point gets no second one.
void IntersectionInferenceService::appendConstraintDerivedCandidates(
    std::vector<InferredIntersectionCandidate>& candidates, const Lines& lines, const Circles& circles,
    const Ellipses& ellipses, const Arcs& arcs, const Constraints& constraints, const std::shared_ptr<Plane3D>& plane) {
    if (!plane) return;
    const auto linesByTwin =
        elementsByTwin(lines, [](const Line2D& l) -> const void* { return l.line3D.lock().get(); });
    const auto circlesByTwin =
        elementsByTwin(circles, [](const Circle2D& c) -> const void* { return c.circle3D.get(); });
    const auto arcsByTwin = elementsByTwin(arcs, [](const Arc2D& a) -> const void* { return a.arc3D.get(); });
    const auto ellipsesByTwin =
        elementsByTwin(ellipses, [](const Ellipse2D& e) -> const void* { return e.ellipse3D.get(); });

    for (const auto& constraint : constraints) {
        const auto* tangent = constraintAs<CircleTangentLine>(constraint.get());
        if (!tangent) continue;
        const auto line = elementOfTwin(linesByTwin, tangent->line.get());
        if (!line) continue;
        // The constraint's own anchor comes first; the projected tangency is tried only when there
        // is none.
        auto candidate = tangent->anchorCandidate(*plane);
        if (!candidate && tangent->circle && tangent->line)
            candidate = CircleTangentLine::projectedTangencyCandidate(*tangent->circle, *tangent->line, *plane);
        // Written as a negated comparison so that a miss that is not a number is turned down too.
        if (!candidate || !(candidate->miss < tangent->interactiveTangencyMissThreshold())) continue;
        const Point2 point = planeLocal(candidate->tangentPoint);
        if (const auto circle = elementOfTwin(circlesByTwin, tangent->circle.get())) {
            if (!lineCircleIntersections(*line, *circle).empty()) continue;
            candidates.push_back({point, {Kind::lineCircle, line, circle}});
        } else if (const auto arc = elementOfTwin(arcsByTwin, tangent->circle.get())) {
            if (!arc->containsAngle(polarAngle(point, arc->center->p))) continue;
            if (!lineArcIntersections(*line, *arc).empty()) continue;
            candidates.push_back({point, {Kind::lineArc, line, arc}});
        }
    }
    for (const auto& constraint : constraints) {
        const auto* tangent = constraintAs<EllipseTangentLine>(constraint.get());
        if (!tangent) continue;
        const auto ellipse = elementOfTwin(ellipsesByTwin, tangent->ellipse.get());
        const auto line = elementOfTwin(linesByTwin, tangent->line.get());
        if (!ellipse || !line) continue;
        const auto candidate = tangent->projectedTangencyCandidate(*plane);
        if (!candidate) continue;
        const Point2 p = planeLocal(candidate->tangentPoint);
        const Point2 f1 = ellipse->focus1->p, f2 = ellipse->focus2->p, q = ellipse->point->p;
        const double s = (p - f1).norm() + (p - f2).norm(), k = (q - f1).norm() + (q - f2).norm();
        // Compares the focal sums of the touching point and of the ellipse, allowing 5 percent but
        // at least 3. For k = 10 the sum may be off by less than 3, for k = 100 by less than 5.
        if (!(std::fabs(s - k) < std::max(3.0, 0.05 * k))) continue;
        if (!candidate->liesOnFiniteLineSegment()) continue;
        if (!lineEllipseIntersections(*line, *ellipse).empty()) continue;
        candidates.push_back({p, {Kind::lineEllipse, line, ellipse}});
    }
}

std::vector<InferredIntersectionCandidate> IntersectionInferenceService::dedupeCandidates(
    const std::vector<InferredIntersectionCandidate>& candidates) {
    // Kept points are hashed into cells of 1e-5, so each candidate compares
    // with the few kept in its own and the neighbouring cells.
    constexpr double cell = 1e-5;
    // Different cells may share a key. That only costs extra comparisons, since the distance
    // decides in the end.
    auto key = [](std::int64_t x, std::int64_t y) {
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y);
    };
    std::unordered_multimap<std::uint64_t, std::size_t> keptByCell;
    std::vector<InferredIntersectionCandidate> kept;
    for (const auto& candidate : candidates) {
        const Point2& p = candidate.point;
        // Such a point has no cell, and its distance to another point never passes the test, so it
        // is kept without being filed.
        if (!p.allFinite()) {
            const bool seen = std::any_of(kept.begin(), kept.end(), [&](const auto& k) {
                return (k.point - p).norm() <= inferenceDuplicateDistance;
            });
            if (!seen) kept.push_back(candidate);
            continue;
        }
        const std::int64_t cx = ClampedInteger::cellIndex(p.x(), cell);
        const std::int64_t cy = ClampedInteger::cellIndex(p.y(), cell);
        bool seen = false;
        // A cell is ten times as wide as the duplicate distance, so two duplicates can lie on
        // either side of a cell border but not further apart than neighbours.
        for (std::int64_t dx = -1; dx <= 1 && !seen; ++dx) {
            for (std::int64_t dy = -1; dy <= 1 && !seen; ++dy) {
                const auto range = keptByCell.equal_range(key(cx + dx, cy + dy));
                for (auto it = range.first; it != range.second && !seen; ++it)
                    seen = (kept[it->second].point - p).norm() <= inferenceDuplicateDistance;
            }
        }
        if (seen) continue;
        keptByCell.emplace(key(cx, cy), kept.size());
        // The first of several close candidates stays with its source. Where three lines cross in
        // one point, only the earliest pair is reported.
        kept.push_back(candidate);
    }
    return kept;
}

std::vector<InferredIntersectionCandidate> IntersectionInferenceService::rawCandidates(
    const Lines& lines, const Circles& circles, const Ellipses& ellipses, const Arcs& arcs,
    const Constraints& constraints, const std::shared_ptr<Plane3D>& plane) const {
    const InferenceItems items = inferenceItems(lines, circles, ellipses, arcs);
    // The pairs of each step, in the order of a walk over all pairs.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> steps[6];
    auto kindOf = [&](std::uint32_t i) {
        return i < items.circlesFrom ? 0 : i < items.ellipsesFrom ? 1 : i < items.arcsFrom ? 2 : 3;
    };
    for (const auto& [i, j] : BoundsGrid(items.boxes).overlappingPairs()) {
        const int a = kindOf(i), b = kindOf(j);
        // Items are numbered line, circle, ellipse, arc, so i's kind comes first.
        int step = -1;
        // Circles with circles or ellipses, and ellipses with ellipses or arcs, keep −1 and give
        // no candidates.
        if (a == 0 && b == 0)
            step = 0;
        else if (a == 0 && b == 1)
            step = 1;
        else if (a == 0 && b == 2)
            step = 2;
        else if (a == 0 && b == 3)
            step = 3;
        else if (a == 1 && b == 3)
            step = 4;
        else if (a == 3 && b == 3)
            step = 5;
        if (step >= 0) steps[step].emplace_back(i, j);
    }
    // Makes the result independent of the order in which the grid hands out pairs, which matters
    // because later steps prefer the earlier candidate.
    for (auto& pairs : steps) std::sort(pairs.begin(), pairs.end());

    std::vector<InferredIntersectionCandidate> candidates;
    auto add = [&](const std::vector<Point2>& points, Kind kind, std::shared_ptr<Element2D> first,
                   std::shared_ptr<Element2D> second) {
        for (const auto& p : points) candidates.push_back({p, {kind, first, second}});
    };
    // Item numbers run through all kinds, so the start of a kind is subtracted to index its own
    // list.
    const auto c0 = items.circlesFrom, e0 = items.ellipsesFrom, a0 = items.arcsFrom;
    for (const auto& [i, j] : steps[0]) {
        const auto &l1 = lines[i], &l2 = lines[j];
        if (auto p = lineLineIntersection(l1->point1->p, l1->point2->p, l2->point1->p, l2->point2->p))
            add({*p}, Kind::lineLine, l1, l2);
    }
    for (const auto& [i, j] : steps[1])
        add(lineCircleIntersections(*lines[i], *circles[j - c0]), Kind::lineCircle, lines[i], circles[j - c0]);
    for (const auto& [i, j] : steps[2])
        add(lineEllipseIntersections(*lines[i], *ellipses[j - e0]), Kind::lineEllipse, lines[i], ellipses[j - e0]);
    for (const auto& [i, j] : steps[3])
        add(lineArcIntersections(*lines[i], *arcs[j - a0]), Kind::lineArc, lines[i], arcs[j - a0]);
    for (const auto& [i, j] : steps[4])
        add(circleArcIntersections(*circles[i - c0], *arcs[j - a0]), Kind::circleArc, circles[i - c0], arcs[j - a0]);
    for (const auto& [i, j] : steps[5])
        add(arcArcIntersections(*arcs[i - a0], *arcs[j - a0]), Kind::arcArc, arcs[i - a0], arcs[j - a0]);
    // Comes last so that a computed meeting point wins over a derived one at the same place.
    appendConstraintDerivedCandidates(candidates, lines, circles, ellipses, arcs, constraints, plane);
    return candidates;
}

std::vector<InferredIntersectionCandidate> IntersectionInferenceService::allCandidates(
    const Lines& lines, const Circles& circles, const Ellipses& ellipses, const Arcs& arcs,
    const Constraints& constraints, const std::shared_ptr<Plane3D>& plane) const {
    return dedupeCandidates(rawCandidates(lines, circles, ellipses, arcs, constraints, plane));
}

// Measures every candidate left after thinning. The tolerance is inclusive, equal distances keep
// the earlier candidate, and nothing in reach gives no value.
std::optional<InferredIntersectionCandidate> IntersectionInferenceService::nearestCandidate(
    const Point2& near, double tolerance, const Lines& lines, const Circles& circles, const Ellipses& ellipses,
    const Arcs& arcs, const Constraints& constraints, const std::shared_ptr<Plane3D>& plane) const {
    std::optional<InferredIntersectionCandidate> best;
    double bestDistance = 0;
    for (auto& candidate : allCandidates(lines, circles, ellipses, arcs, constraints, plane)) {
        const double distance = (candidate.point - near).norm();
        // The negated tests also reject a distance that is not a number, which would otherwise
        // become the best and block later ones.
        if (!(distance <= tolerance) || (best && !(distance < bestDistance))) continue;
        // The list is a temporary owned by this loop, so its entry can be moved out.
        best = std::move(candidate);
        bestDistance = distance;
    }
    return best;
}

}  // namespace brenmoor
