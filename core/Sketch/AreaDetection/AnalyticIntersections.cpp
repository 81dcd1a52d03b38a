/*
 * Solves for the points where two sketch curves meet and gives each point with its parameter on
 * both curves. Lines are written as p + t·d, which leads to a linear or quadratic equation in t;
 * circle pairs are solved from the triangle of their radii and centre distance. Arcs are solved as
 * full circles and the points off their span then dropped. Curved pairs end in mergeCloseResults,
 * which folds a nearly tangent pair into one contact, except for arcs lying on the other curve's
 * circle, which report end points as overlapping lines do.
 */
#include "Sketch/AreaDetection/AnalyticIntersections.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Sketch/AreaDetection/CurveGeometry.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"

namespace brenmoor::AnalyticIntersections {

namespace {

using Curves::cross;
using Curves::normalizeAngle;

// The segment window: a little slack at both ends, then clamped.
std::optional<double> withinSegment(double t) {
    // The slack is a share of the line's length, not a distance: on a line of 100 units it reaches
    // about 0.0001 units past each end.
    if (t < -1e-6 || t > 1.000001) return std::nullopt;
    return Curves::clamp01(t);
}

// Roots of A t² + B t + C = 0 (A > 0) in ascending order; a discriminant
// within a relative tolerance of zero gives the one tangent root.
std::vector<double> quadraticRoots(double A, double B, double C) {
    const double disc = B * B - 4 * A * C;
    // For the line from (-1, h) to (1, h) and a unit circle at the origin, A = 4, B = -4 and C =
    // h², so the discriminant is 16 - 16h² and the tolerance 1.6e-5. At h = 1 the single root is 4
    // / 8 = 0.5, and a line missing the circle by up to about 5e-7 still counts as touching.
    const double tolerance = B * B >= 1 ? 1e-6 * B * B : 1e-6;
    if (disc < -tolerance) return {};
    if (std::fabs(disc) <= tolerance) return {-B / (2 * A)};
    const double root = std::sqrt(std::max(disc, 0.0));
    return {(-B - root) / (2 * A), (-B + root) / (2 * A)};
}

double angleAbout(const Point2& center, const Point2& p) {
    // atan2 gives negative angles below the centre; normalising turns -π/2 for a point straight
    // below into 3π/2.
    return normalizeAngle(std::atan2(p.y() - center.y(), p.x() - center.x()));
}

CurveIntersectionResult inOrder(const Point2& point, double mine, double other, bool mineFirst) {
    // The solvers work in a fixed order of curves; this swaps the two parameters when the caller's
    // first curve is the other one.
    return mineFirst ? CurveIntersectionResult{point, mine, other} : CurveIntersectionResult{point, other, mine};
}

// The points where the line p + t·d meets the circle, with their clamped
// line parameters.
struct LinePoint {
    double t;
    Point2 point;
};
std::vector<LinePoint> lineCirclePoints(const Line2D& line, const Point2& center, double radius) {
    const Point2 p = line.point1->p;
    const Point2 d = line.point2->p - p;
    const double A = d.squaredNorm();
    // A is the squared length, so lines up to 0.001 long give no points, and the division by 2A in
    // quadraticRoots stays well defined.
    if (A <= 1e-6) return {};
    const Point2 f = p - center;
    std::vector<LinePoint> points;
    // The coefficients come from expanding |f + t·d|² = radius².
    for (double root : quadraticRoots(A, 2 * d.dot(f), f.squaredNorm() - radius * radius)) {
        // The point is computed from the clamped parameter, so a root in the slack gives the
        // line's end point itself.
        if (auto t = withinSegment(root)) points.push_back({*t, p + *t * d});
    }
    return points;
}

// Where two circles meet: none when apart or nested, the one touching point
// when tangent, else the point left of the direction c1 → c2 first.
std::vector<Point2> circleCirclePoints(const Point2& c1, double r1, const Point2& c2, double r2) {
    const double d = (c2 - c1).norm();
    // This also protects the division by d below: the callers deal with equal circles on one
    // centre beforehand, and unequal ones on one centre count as nested and leave here.
    if (d > r1 + r2 + 1e-6 || std::fabs(r1 - r2) - 1e-6 > d) return {};
    // a is the distance from c1 to the foot of the common chord and h is half the chord. With both
    // radii 5 and d = 6, a = 36 / 12 = 3 and h = √(25 - 9) = 4. The clamp to 0 covers circles that
    // just miss each other within the slack, where a exceeds r1.
    const double a = (r1 * r1 - r2 * r2 + d * d) / (2 * d);
    const double h = std::sqrt(std::max(r1 * r1 - a * a, 0.0));
    const Point2 m = c1 + (c2 - c1) * a / d;
    if (h < 1e-6) return {m};
    const Point2 u = (c2 - c1) / d;
    const Point2 left(-u.y(), u.x());
    return {m + h * left, m - h * left};
}

// Lines on one straight line that overlap: each is cut where the other ends,
// so that the stretch they share becomes one piece of both. A point counts
// as on a line within 1e-6 per unit of the longer line's length (at least
// 1e-6); lines that only touch end to end meet at that end.
Results collinearOverlap(const Point2& p, const Point2& d1, const Point2& q, const Point2& d2) {
    const double l1 = d1.squaredNorm(), l2 = d2.squaredNorm();
    // Written as negated comparisons so that a NaN length is turned away along with lines no
    // longer than 1e-6.
    if (!(l1 > 1e-12) || !(l2 > 1e-12)) return {};
    const double tolerance = 1e-6 * std::max(1.0, std::sqrt(std::max(l1, l2)));
    const double length1 = std::sqrt(l1);
    // The cross product is the distance from the first line times length1, so scaling the
    // tolerance by length1 compares distances without a division. Both ends of the second line
    // must pass.
    if (std::fabs(cross(q - p, d1)) > tolerance * length1 || std::fabs(cross(q + d2 - p, d1)) > tolerance * length1) {
        return {};
    }
    Results results;
    const auto add = [&](const Point2& point, double t, double u) {
        // An end shared by both lines is found once from each side; the first find is kept.
        const bool known = std::any_of(
            results.begin(), results.end(), [&](const auto& kept) { return (kept.point - point).norm() <= tolerance; });
        if (!known) results.push_back({point, t, u});
    };
    // For a line from x = 0 to 4 and another from 2 to 6, this loop adds x = 2 with t = 0.5 and u
    // = 0, and rejects x = 6 at t = 1.5. The next loop rejects x = 0 and adds x = 4 with t = 1 and
    // u = 0.5.
    for (const double u : {0.0, 1.0}) {
        const Point2 end = q + u * d2;
        if (const auto t = withinSegment((end - p).dot(d1) / l1)) add(end, *t, u);
    }
    for (const double t : {0.0, 1.0}) {
        const Point2 end = p + t * d1;
        if (const auto u = withinSegment((end - q).dot(d2) / l2)) add(end, t, *u);
    }
    return results;
}

}  // namespace

Results lineLineIntersection(const Line2D& a, const Line2D& b) {
    const Point2 p = a.point1->p, d1 = a.point2->p - p;
    const Point2 q = b.point1->p, d2 = b.point2->p - q;
    // Parallel below 1e-6 of cross product, or of the sine of their angle
    // for lines shorter than a unit: the short sides of an outline traced
    // from a drawing turn by less than that from one to the next.
    const double den = cross(d1, d2);
    // The comparison includes equality because a line of zero length makes both sides 0; it must
    // go to collinearOverlap, which returns nothing, and not reach the divisions by den.
    if (std::fabs(den) <= 1e-6 * std::min(1.0, std::sqrt(d1.squaredNorm() * d2.squaredNorm()))) {
        return collinearOverlap(p, d1, q, d2);
    }
    const Point2 w = q - p;
    // Crossing p + t·d1 = q + u·d2 with d2 removes u, and with d1 removes t. For p = (0, 0), d1 =
    // (4, 0), q = (1, -1), d2 = (0, 2), den is 8, t = 2 / 8 = 0.25 and u = 4 / 8 = 0.5, which meet
    // at (1, 0).
    const auto t = withinSegment(cross(w, d2) / den);
    const auto u = withinSegment(cross(w, d1) / den);
    if (!t || !u) return {};
    return {{p + d1 * *t, *t, *u}};
}

Results lineCircleIntersections(const Line2D& line, const Circle2D& circle, bool lineFirst) {
    const Point2 c = circle.center->p;
    Results results;
    for (const auto& hit : lineCirclePoints(line, c, circle.radius)) {
        results.push_back(inOrder(hit.point, hit.t, angleAbout(c, hit.point), lineFirst));
    }
    // The curves must be handed over in the order of the stored parameters, since the merge
    // projects its point onto each of them again.
    if (lineFirst) return mergeCloseResults(results, 0.01 * circle.radius, line, circle);
    return mergeCloseResults(results, 0.01 * circle.radius, circle, line);
}

Results lineArcIntersections(const Line2D& line, const Arc2D& arc, bool lineFirst) {
    const Point2 c = arc.center->p;
    const double r = arc.radius();
    Results results;
    for (const auto& hit : lineCirclePoints(line, c, r)) {
        const double angle = angleAbout(c, hit.point);
        // Filtering comes before merging: if just one of two close points lies on the arc, it is
        // kept as an ordinary crossing without the tangent flag.
        if (arc.containsAngle(angle)) results.push_back(inOrder(hit.point, hit.t, angle, lineFirst));
    }
    if (lineFirst) return mergeCloseResults(results, 0.01 * r, line, arc);
    return mergeCloseResults(results, 0.01 * r, arc, line);
}

Results lineEllipseIntersections(const Line2D& line, const Ellipse2D& ellipse, bool lineFirst) {
    const EllipseCurve e = Curves::ellipseGeometry(ellipse);
    if (!(e.a > 1e-6) || !(e.b > 1e-6)) return {};
    const double cosR = std::cos(e.rotation), sinR = std::sin(e.rotation);
    // Moves a point into the ellipse's own frame, centre at the origin and axes along x and y.
    // Shifting and turning leave t unchanged, so the roots hold for the original line.
    auto local = [&](const Point2& world) {
        const Point2 v = world - e.center;
        return Point2(cosR * v.x() + sinR * v.y(), cosR * v.y() - sinR * v.x());
    };
    const Point2 p0 = local(line.point1->p);
    const Point2 d = local(line.point2->p) - p0;
    const double a2 = e.a * e.a, b2 = e.b * e.b;
    const double A = d.x() * d.x() / a2 + d.y() * d.y() / b2;
    // A is the line's squared length measured with the semi-axes as units, so the cut-off depends
    // on the ellipse's size as well as the line's.
    if (A <= 1e-6) return {};
    const double B = 2 * (p0.x() * d.x() / a2 + p0.y() * d.y() / b2);
    const double C = p0.x() * p0.x() / a2 + p0.y() * p0.y() / b2 - 1;
    Results results;
    for (double root : quadraticRoots(A, B, C)) {
        const auto t = withinSegment(root);
        if (!t) continue;
        const Point2 q = p0 + *t * d;
        // The parameter is the angle before the axes stretch it, not the direction from the
        // centre: with a = 2 and b = 1, the point (1.414, 0.707) has parameter π/4, although it is
        // seen at about 0.46 radians.
        const double angle = normalizeAngle(std::atan2(q.y() / e.b, q.x() / e.a));
        const Point2 world = e.center + Point2(cosR * q.x() - sinR * q.y(), sinR * q.x() + cosR * q.y());
        results.push_back(inOrder(world, *t, angle, lineFirst));
    }
    const double threshold = 0.01 * std::min(e.a, e.b);
    if (lineFirst) return mergeCloseResults(results, threshold, line, ellipse);
    return mergeCloseResults(results, threshold, ellipse, line);
}

Results circleCircleIntersections(const Circle2D& a, const Circle2D& b) {
    const Point2 c1 = a.center->p, c2 = b.center->p;
    // Circles sharing a centre have no separate crossing points, and even identical ones report
    // nothing.
    if ((c2 - c1).norm() <= 1e-6) return {};
    Results results;
    for (const Point2& p : circleCirclePoints(c1, a.radius, c2, b.radius)) {
        results.push_back({p, angleAbout(c1, p), angleAbout(c2, p)});
    }
    return mergeCloseResults(results, 0.01 * std::min(a.radius, b.radius), a, b);
}

Results circleArcIntersections(const Circle2D& circle, const Arc2D& arc, bool circleFirst) {
    const Point2 c1 = circle.center->p, c2 = arc.center->p;
    const double r1 = circle.radius, r2 = arc.radius();
    if ((c2 - c1).norm() <= 1e-6 && std::fabs(r1 - r2) <= 1e-6) {
        const Point2 start = arc.startPoint->p, end = arc.endPoint->p;
        // Both parameters are the same angle because the centres coincide, so circleFirst makes no
        // difference here.
        return {{start, angleAbout(c1, start), angleAbout(c1, start)}, {end, angleAbout(c1, end), angleAbout(c1, end)}};
    }
    Results results;
    for (const Point2& p : circleCirclePoints(c1, r1, c2, r2)) {
        const double onArc = angleAbout(c2, p);
        if (arc.containsAngle(onArc)) results.push_back(inOrder(p, angleAbout(c1, p), onArc, circleFirst));
    }
    const double threshold = 0.01 * std::min(r1, r2);
    if (circleFirst) return mergeCloseResults(results, threshold, circle, arc);
    return mergeCloseResults(results, threshold, arc, circle);
}

Results arcArcIntersections(const Arc2D& a, const Arc2D& b) {
    const Point2 c1 = a.center->p, c2 = b.center->p;
    const double r1 = a.radius(), r2 = b.radius();
    if ((c2 - c1).norm() <= 1e-6 && std::fabs(r1 - r2) <= 1e-6) return concentricArcIntersections(a, b);
    Results results;
    for (const Point2& p : circleCirclePoints(c1, r1, c2, r2)) {
        const double onA = angleAbout(c1, p), onB = angleAbout(c2, p);
        if (a.containsAngle(onA) && b.containsAngle(onB)) results.push_back({p, onA, onB});
    }
    return mergeCloseResults(results, 0.01 * std::min(r1, r2), a, b);
}

Results concentricArcIntersections(const Arc2D& a, const Arc2D& b) {
    const std::pair<Point2, Point2> candidates[] = {{a.startPoint->p, a.center->p},
                                                    {a.endPoint->p, a.center->p},
                                                    {b.startPoint->p, b.center->p},
                                                    {b.endPoint->p, b.center->p}};
    Results results;
    for (const auto& [point, center] : candidates) {
        const double angle = angleAbout(center, point);
        // For arcs spanning 0 to π/2 and π/4 to π, the end of the first at π/2 and the start of
        // the second at π/4 survive, in that order; the results are not sorted by angle.
        if (!a.containsAngle(angle) || !b.containsAngle(angle)) continue;
        const bool known = std::any_of(
            results.begin(), results.end(), [&](const auto& kept) { return (kept.point - point).norm() < 1e-6; });
        if (!known) results.push_back({point, angle, angle});
    }
    return results;
}

Results mergeCloseResults(const Results& results, double threshold, const Element2D& first, const Element2D& second) {
    // The curved solvers give at most two points, and one point has nothing to merge with.
    if (results.size() != 2) return results;
    const double tolerance = threshold > 1e-6 ? threshold : 1e-6;
    const CurveIntersectionResult& r0 = results[0];
    const CurveIntersectionResult& r1 = results[1];
    // Two unit circles 1.99999 apart cross at points about 0.0063 from each other, under the 0.01
    // that circleCircleIntersections passes, so they become one contact.
    if (!((r0.point - r1.point).norm() < tolerance)) return results;

    CurveIntersectionResult merged{(r0.point + r1.point) / 2, (r0.parameterOnFirst + r1.parameterOnFirst) / 2,
                                   (r0.parameterOnSecond + r1.parameterOnSecond) / 2, true};
    const auto g1 = Curves::geometry(first);
    const auto g2 = Curves::geometry(second);
    // For two lines, or when a curve has no geometry, the averaged parameters stay.
    if (g1 && g2 && !(Curves::isLine(*g1) && Curves::isLine(*g2))) {
        // The merged point's own parameters: a plain average of two angles on
        // either side of 0 would land on the far side of the curve.
        const double t0 = Curves::projectParameter(*g1, merged.point);
        const double s0 = Curves::projectParameter(*g2, merged.point);
        merged.parameterOnFirst = t0;
        merged.parameterOnSecond = s0;
        const auto pair = Curves::newtonTangency(*g1, *g2, t0, s0);
        // A solution farther away than the tolerance belongs to some other place on the curves;
        // the averaged point with its projected parameters is then kept.
        if (pair && (pair->midpoint() - merged.point).norm() <= tolerance) {
            merged.point = pair->midpoint();
            merged.parameterOnFirst = Curves::canonicalParameter(*g1, pair->t);
            merged.parameterOnSecond = Curves::canonicalParameter(*g2, pair->s);
        }
    }
    return {merged};
}

}  // namespace brenmoor::AnalyticIntersections
