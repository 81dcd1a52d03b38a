/*
 * Computes the arc that rounds a corner between two lines or arcs. Each element is reduced to a
 * leg, each leg is shifted by the fillet radius towards the inside of the corner, and the fillet
 * centre is where the shifted curves cross. Dropping that centre back onto the legs gives the
 * tangent points. computeFillet works on bare legs, and validatedFillet adds the checks that need
 * an arc's real sweep. A step that finds no solution returns nothing, and the callers pass that
 * on.
 */
#include "Sketch/Services/SketchFilletGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor::SketchFilletGeometry {

namespace {

// Positive when b lies counter-clockwise of a: (1, 0) and (0, 1) give 1, swapped they give -1.
double filletCross(const Point2& a, const Point2& b) { return a.x() * b.y() - a.y() * b.x(); }

// A leg moved sideways towards the fillet by the fillet radius.
struct OffsetLine {
    Point2 point;
    // Must have length 1, because lineCircleCrossings drops the squared length from its quadratic.
    Point2 direction;
};
// The circle around an arc leg's centre on which the fillet centre has to lie.
struct OffsetCircle {
    Point2 center;
    double radius = 0;
    bool isInternal = false;
};
using OffsetCurve = std::variant<OffsetLine, OffsetCircle>;

// The normal must be a unit vector, perpendicular to the tangent and pointing to the fillet's
// side.
std::optional<OffsetCurve> offsetCurve(const FilletLeg& leg, const Point2& corner, const Point2& tangent,
                                       const Point2& normal, double r) {
    if (std::holds_alternative<LineLeg>(leg)) return OffsetLine{corner + r * normal, tangent};
    const auto& arc = std::get<ArcLeg>(leg);
    // An arc centre on the fillet's side means that the fillet sits inside the arc's circle, so
    // the radii subtract; otherwise they add. An arc of radius 10 and a fillet of radius 2 give 8
    // inside and 12 outside.
    if ((arc.center - corner).dot(normal) > 0) {
        // A fillet as large as the arc cannot touch it from inside. The negated comparison refuses
        // NaN as well.
        if (!(r < arc.radius - 1e-9)) return std::nullopt;
        return OffsetCircle{arc.center, arc.radius - r, true};
    }
    return OffsetCircle{arc.center, arc.radius + r, false};
}

// Solves t² + beta·t + (|q|² - R²) = 0 for the distance t along the line. With q = (-10, 3),
// direction (1, 0) and radius 5, beta is -20, delta 64 and t is 6 or 14, so the crossings lie at
// (-4, 3) and (4, 3) from the centre. A touching line gives the same point twice.
std::optional<std::vector<Point2>> lineCircleCrossings(const OffsetLine& line, const OffsetCircle& circle) {
    const Point2 q = line.point - circle.center;
    const double beta = 2 * line.direction.dot(q);
    const double delta = beta * beta - 4 * (q.squaredNorm() - circle.radius * circle.radius);
    if (delta < 0) return std::nullopt;
    const double root = std::sqrt(delta);
    return std::vector<Point2>{
        line.point + line.direction * (-beta - root) / 2, line.point + line.direction * (-beta + root) / 2};
}

std::optional<std::vector<Point2>> circleCircleCrossings(const OffsetCircle& c1, const OffsetCircle& c2) {
    const Point2 d = c2.center - c1.center;
    const double distance = d.norm();
    // Circles with a common centre, too far apart or one inside the other have no usable crossing.
    // The 1e-9 slack lets circles that just touch pass despite rounding.
    if (!(distance > 1e-12) || distance > c1.radius + c2.radius + 1e-9 ||
        distance < std::abs(c1.radius - c2.radius) - 1e-9) {
        return std::nullopt;
    }
    // Distance from the first centre to the chord through both crossings; k is half that chord.
    // Two circles of radius 5 with centres (0, 0) and (6, 0) give a = 3 and k = 4, hence (3, -4)
    // and (3, 4).
    const double a = (distance * distance + c1.radius * c1.radius - c2.radius * c2.radius) / (2 * distance);
    const double h2 = c1.radius * c1.radius - a * a;
    // The slack above can leave h2 slightly negative, which would make the square root NaN.
    const double k = h2 > 0 ? std::sqrt(h2) : 0;
    const Point2 m = c1.center + d * a / distance;
    return std::vector<Point2>{{m.x() + d.y() * k / distance, m.y() - d.x() * k / distance},
                               {m.x() - d.y() * k / distance, m.y() + d.x() * k / distance}};
}

std::optional<std::vector<Point2>> candidateCenters(const OffsetCurve& o1, const OffsetCurve& o2,
                                                    const Point2& straightEstimate) {
    const auto* line1 = std::get_if<OffsetLine>(&o1);
    const auto* line2 = std::get_if<OffsetLine>(&o2);
    // Two shifted lines meet in one point, which is exactly the estimate the caller has already
    // worked out. Whenever a list is returned it is not empty, and computeFillet relies on that
    // when it takes the front.
    if (line1 && line2) return std::vector<Point2>{straightEstimate};
    if (line1) return lineCircleCrossings(*line1, std::get<OffsetCircle>(o2));
    if (line2) return lineCircleCrossings(*line2, std::get<OffsetCircle>(o1));
    return circleCircleCrossings(std::get<OffsetCircle>(o1), std::get<OffsetCircle>(o2));
}

std::optional<Point2> legTangentPoint(const FilletLeg& leg, const Point2& corner, const Point2& tangent,
                                      const Point2& center) {
    if (const auto* line = std::get_if<LineLeg>(&leg)) {
        // Distance from the corner to the foot of the centre on the leg. It must fall strictly
        // between corner and far end, or the line is too short for this radius. From corner (0, 0)
        // along (1, 0), centre (2, 2) gives s = 2.
        const double s = tangent.dot(center - corner);
        if (!(s > 1e-9 && s < (line->far - corner).norm() - 1e-9)) return std::nullopt;
        return corner + tangent * s;
    }
    const auto& arc = std::get<ArcLeg>(leg);
    const Point2 away = center - arc.center;
    if (!(away.norm() > 1e-12)) return std::nullopt;
    // Two touching circles meet on the line through their centres, so this holds for inner and
    // outer tangency alike. Whether the point is within the arc's sweep is left to arcLegHolds.
    return arc.center + away * arc.radius / away.norm();
}

bool isInternalOffset(const OffsetCurve& curve) {
    const auto* circle = std::get_if<OffsetCircle>(&curve);
    return circle && circle->isInternal;
}

// An arc leg must hold its tangent point inside its sweep, clear of its far end.
bool arcLegHolds(const Element2D& element, const Point2D& corner, const Point2& tangentPoint) {
    const auto* arc = elementAs<Arc2D>(&element);
    // A line leg was already bounded by its length in legTangentPoint.
    if (!arc) return true;
    const Point2 d = tangentPoint - arc->center->p;
    if (!arc->containsAngle(std::atan2(d.y(), d.x()))) return false;
    const auto& far = arc->startPoint.get() == &corner ? arc->endPoint : arc->startPoint;
    return (tangentPoint - far->p).norm() > 1e-6;
}

}  // namespace

std::optional<std::pair<std::shared_ptr<Point2D>, std::shared_ptr<Point2D>>> filletEndpoints(const Element2D& element) {
    if (const auto* line = elementAs<Line2D>(&element)) return std::pair{line->point1, line->point2};
    if (const auto* arc = elementAs<Arc2D>(&element)) return std::pair{arc->startPoint, arc->endPoint};
    return std::nullopt;
}

std::shared_ptr<Point2D> sharedCorner(const Element2D& a, const Element2D& b) {
    const auto ends = filletEndpoints(a);
    const auto others = filletEndpoints(b);
    if (!ends || !others) return nullptr;
    // Points are compared by pointer, so two separate points at equal coordinates are no corner.
    // If the elements share both ends, the first end of a wins.
    for (const auto& end : {ends->first, ends->second}) {
        if (end == others->first || end == others->second) return end;
    }
    return nullptr;
}

std::optional<FilletLeg> filletLeg(const Element2D& element, const Point2D& corner) {
    if (const auto* line = elementAs<Line2D>(&element)) {
        // The corner is expected to be an end of the element: anything other than point1 is
        // treated as point2, and the arc branch does the same with its start.
        return LineLeg{line->point1.get() == &corner ? line->point2->p : line->point1->p};
    }
    if (const auto* arc = elementAs<Arc2D>(&element)) {
        const double r = (arc->startPoint->p - arc->center->p).norm();
        if (r <= 1e-9) return std::nullopt;
        const bool cornerIsStart = arc->startPoint.get() == &corner;
        // Leaving from the start follows the arc's own direction, leaving from the end reverses
        // it. A clockwise arc with the corner at its end therefore departs counter-clockwise.
        return ArcLeg{arc->center->p, r, cornerIsStart ? !arc->clockwise : arc->clockwise};
    }
    return std::nullopt;
}

std::optional<Point2> departureTangent(const FilletLeg& leg, const Point2& at) {
    if (const auto* line = std::get_if<LineLeg>(&leg)) {
        const Point2 d = line->far - at;
        if (d.norm() <= 1e-9) return std::nullopt;
        return Point2(d / d.norm());
    }
    const auto& arc = std::get<ArcLeg>(leg);
    const Point2 d = at - arc.center;
    if (d.norm() <= 1e-9) return std::nullopt;
    const Point2 u = d / d.norm();
    // The radius direction turned by 90 degrees: at u = (1, 0), counter-clockwise departure heads
    // to (0, 1) and clockwise to (0, -1).
    return arc.departsCounterClockwise ? Point2(-u.y(), u.x()) : Point2(u.y(), -u.x());
}

std::optional<FilletComputation> computeFillet(const Point2& corner, const FilletLeg& leg1, const FilletLeg& leg2,
                                               double radius) {
    if (!(radius > 1e-9)) return std::nullopt;
    const auto t1 = departureTangent(leg1, corner);
    const auto t2 = departureTangent(leg2, corner);
    if (!t1 || !t2) return std::nullopt;
    // Parallel tangents, whether the legs run straight on or fold back on each other, leave no
    // corner to round.
    if (!(std::abs(filletCross(*t1, *t2)) > 1e-9)) return std::nullopt;
    // Rounding can push the dot product just past 1 in size, where acos returns NaN, hence the
    // clamp.
    const double halfAngle = std::acos(std::clamp(t1->dot(*t2), -1.0, 1.0)) / 2;
    if (!(halfAngle > 1e-6)) return std::nullopt;
    const Point2 sum = *t1 + *t2;
    if (!(sum.norm() > 1e-9)) return std::nullopt;
    const Point2 bisector = sum / sum.norm();

    std::optional<OffsetCurve> offsets[2];
    const FilletLeg* legs[2] = {&leg1, &leg2};
    const Point2 tangents[2] = {*t1, *t2};
    for (int i = 0; i < 2; ++i) {
        // Removing the part along the tangent leaves the direction across this leg towards the
        // other. For tangents (1, 0) and (0, 1), the first leg's normal becomes (0, 1).
        const Point2 n = bisector - bisector.dot(tangents[i]) * tangents[i];
        if (!(n.norm() > 1e-12)) return std::nullopt;
        offsets[i] = offsetCurve(*legs[i], corner, tangents[i], n / n.norm(), radius);
        if (!offsets[i]) return std::nullopt;
    }
    // The centre as if both legs were straight. At a right angle with radius 2 it lies 2 / sin 45°
    // ≈ 2.83 from the corner, at (2, 2). For arcs it merely picks the nearer of two crossings.
    const Point2 straightEstimate = corner + bisector * radius / std::sin(halfAngle);
    const auto candidates = candidateCenters(*offsets[0], *offsets[1], straightEstimate);
    if (!candidates) return std::nullopt;
    Point2 center = candidates->front();
    for (const auto& candidate : *candidates) {
        if ((candidate - straightEstimate).norm() < (center - straightEstimate).norm()) center = candidate;
    }

    const auto tp1 = legTangentPoint(leg1, corner, *t1, center);
    const auto tp2 = legTangentPoint(leg2, corner, *t2, center);
    if (!tp1 || !tp2) return std::nullopt;
    if (!((*tp1 - corner).norm() > 1e-9 && (*tp2 - corner).norm() > 1e-9)) return std::nullopt;
    FilletComputation result;
    result.tangentPoint1 = *tp1;
    result.tangentPoint2 = *tp2;
    result.center = center;
    // For legs along +x and +y with radius 2, the vectors from the centre are (0, -2) and (-2, 0);
    // their cross product is -4, so the arc runs clockwise.
    result.clockwise = filletCross(*tp1 - center, *tp2 - center) < 0;
    result.internalTangency1 = std::holds_alternative<ArcLeg>(leg1) && isInternalOffset(*offsets[0]);
    result.internalTangency2 = std::holds_alternative<ArcLeg>(leg2) && isInternalOffset(*offsets[1]);
    return result;
}

std::optional<FilletComputation> validatedFillet(const Element2D& element1, const Element2D& element2,
                                                 const Point2D& corner, double radius) {
    const auto leg1 = filletLeg(element1, corner);
    const auto leg2 = filletLeg(element2, corner);
    if (!leg1 || !leg2) return std::nullopt;
    auto computation = computeFillet(corner.p, *leg1, *leg2, radius);
    if (!computation) return std::nullopt;
    // Tangent point 1 belongs to element1 and 2 to element2, so the argument order must match the
    // one given to computeFillet.
    if (!arcLegHolds(element1, corner, computation->tangentPoint1) ||
        !arcLegHolds(element2, corner, computation->tangentPoint2)) {
        return std::nullopt;
    }
    return computation;
}

}  // namespace brenmoor::SketchFilletGeometry
