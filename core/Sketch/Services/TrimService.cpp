/*
 * Cuts a line, circle or arc where other curves cross it and returns what remains once the piece
 * at the near point is taken out. The three kinds follow the same path: crossings become cuts
 * keyed by position along the element, the sorted cuts bound intervals, and the interval holding
 * the near point is dropped while what lies outside it is built as new lines or arcs. A line is
 * measured from 0 to 1 and an arc by the fraction of its sweep, while a circle has no ends, so its
 * last interval runs on through angle 0.
 */
#include "Sketch/Services/TrimService.hpp"

#include <algorithm>
#include <cmath>

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/Angles.hpp"

namespace brenmoor {

namespace {

// Crossings this close to an end, in parameter, are no cuts.
constexpr double kTrimEndMargin = 1e-6;

// The key orders the cuts and finds the near point's interval. The angle, in radians, places the
// cut point, since a sweep fraction alone does not tell where it lies. The element is null for an
// arc's own two ends.
struct TrimCut {
    double key = 0;    // t on a line, angle on a circle, sweep fraction on an arc
    double angle = 0;  // circles and arcs
    std::shared_ptr<Element2D> element;
};

// Every crossing of the element with the other curves, in list order, the
// element itself passed over.
template <typename Visit>
void forEachTrimCrossing(const CurveIntersectionService& service, const std::shared_ptr<Element2D>& element,
                         const std::vector<std::shared_ptr<Element2D>>& allElements, Visit visit) {
    for (const auto& other : allElements) {
        if (!other || other == element) continue;
        // The trimmed element goes in first, so parameterOnFirst is measured on it.
        for (const auto& result : service.intersections(*element, *other)) visit(result, other);
    }
}

// Stable, so cuts with equal keys stay in list order and the same curve is credited each time.
void sortTrimCuts(std::vector<TrimCut>& cuts) {
    std::stable_sort(cuts.begin(), cuts.end(), [](const TrimCut& a, const TrimCut& b) { return a.key < b.key; });
}

double trimAngleAbout(const Point2& center, const Point2& point) {
    return std::atan2(point.y() - center.y(), point.x() - center.x());
}

std::shared_ptr<Point2D> cutPointOnCircle(const Point2& center, double radius, double angle) {
    return Point2D::create(center + radius * Point2(std::cos(angle), std::sin(angle)));
}

// The result before any piece is added. Returned as it stands, it means that the whole element
// goes.
TrimResult untrimmed(const std::shared_ptr<Element2D>& element) { return TrimResult{{}, element, {}}; }

}  // namespace

std::optional<TrimResult> TrimService::trim(const std::shared_ptr<Element2D>& element, const Point2& nearPoint,
                                            const std::vector<std::shared_ptr<Element2D>>& allElements) const {
    if (auto line = elementAs<Line2D>(element)) return trimLine(line, nearPoint, allElements);
    if (auto circle = elementAs<Circle2D>(element)) return trimCircle(circle, nearPoint, allElements);
    if (auto arc = elementAs<Arc2D>(element)) return trimArc(arc, nearPoint, allElements);
    return std::nullopt;
}

TrimResult TrimService::trimLine(const std::shared_ptr<Line2D>& line, const Point2& nearPoint,
                                 const std::vector<std::shared_ptr<Element2D>>& allElements) const {
    std::vector<TrimCut> cuts;
    forEachTrimCrossing(intersectionService_, line, allElements, [&](const auto& result, const auto& other) {
        // A crossing at t = 0 would bound an interval of no length there, and a near point at that
        // end would then take nothing out.
        const double t = result.parameterOnFirst;
        if (t > kTrimEndMargin && t < 1 - kTrimEndMargin) cuts.push_back({t, 0, other});
    });
    if (cuts.empty()) return untrimmed(line);
    sortTrimCuts(cuts);

    // Boundary k is cut k - 1, with the ends 0 and 1 around them. With cuts at 0.3 and 0.7 and the
    // near point at 0.5, i is 1, and the pieces kept run from 0 to 0.3 and from 0.7 to 1.
    std::vector<double> boundaries{0};
    for (const auto& cut : cuts) boundaries.push_back(cut.key);
    boundaries.push_back(1);
    const double u = parameterOnLine(nearPoint, *line);
    std::size_t i = 0;
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
        if (boundaries[k] <= u && u <= boundaries[k + 1]) {
            i = k;
            break;
        }
    }

    TrimResult result = untrimmed(line);
    const Point2 p1 = line->point1->p;
    const Point2 d = line->point2->p - p1;
    const double tS = boundaries[i];
    const double tE = boundaries[i + 1];
    // A lower boundary above the margin is not the line's start, so i is at least 1 and cuts[i -
    // 1] exists. In the same way the upper boundary tested below is cuts[i] unless it is the
    // line's end.
    if (tS > kTrimEndMargin) {
        auto cut = Point2D::create(p1 + tS * d);
        result.intersections.push_back({cut, cuts[i - 1].element});
        result.fragments.push_back(Line2D::create(line->point1, cut));
    }
    if (tE < 1 - kTrimEndMargin) {
        auto cut = Point2D::create(p1 + tE * d);
        result.intersections.push_back({cut, cuts[i].element});
        result.fragments.push_back(Line2D::create(cut, line->point2));
    }
    return result;
}

TrimResult TrimService::trimCircle(const std::shared_ptr<Circle2D>& circle, const Point2& nearPoint,
                                   const std::vector<std::shared_ptr<Element2D>>& allElements) const {
    std::vector<TrimCut> cuts;
    forEachTrimCrossing(intersectionService_, circle, allElements, [&](const auto& result, const auto& other) {
        const double angle = normalizeAngle(result.parameterOnFirst);
        cuts.push_back({angle, angle, other});
    });
    sortTrimCuts(cuts);
    std::vector<TrimCut> kept;
    for (const auto& cut : cuts) {
        // Curves crossing the circle at one point make one cut; counted twice, they would pass for
        // the two cuts a trim needs.
        if (kept.empty() || std::abs(cut.key - kept.back().key) > kTrimEndMargin) kept.push_back(cut);
    }
    // A single cut does not divide a circle, so the whole of it goes.
    if (kept.size() < 2) return untrimmed(circle);
    // The same point seen on both sides of angle 0.
    if (std::abs(kept.front().key + kTwoPi - kept.back().key) < kTrimEndMargin) kept.pop_back();
    if (kept.size() < 2) return untrimmed(circle);

    std::vector<double> angles;
    for (const auto& cut : kept) angles.push_back(cut.key);
    const Point2 c = circle->center->p;
    const double click = normalizeAngle(trimAngleAbout(c, nearPoint));
    const auto i = static_cast<std::size_t>(findAngularSegment(click, angles));
    const std::size_t next = (i + 1) % angles.size();

    // The arc kept starts where the dropped interval ends and runs counterclockwise round to where
    // that interval starts. With cuts at angles 1 and 2 and the near point at 1.5, i is 0 and the
    // arc runs from 2 through 0 to 1.
    auto start = cutPointOnCircle(c, circle->radius, angles[next]);
    auto end = cutPointOnCircle(c, circle->radius, angles[i]);
    TrimResult result = untrimmed(circle);
    result.intersections = {{start, kept[next].element}, {end, kept[i].element}};
    result.fragments.push_back(Arc2D::create(circle->center, start, end, false));
    return result;
}

TrimResult TrimService::trimArc(const std::shared_ptr<Arc2D>& arc, const Point2& nearPoint,
                                const std::vector<std::shared_ptr<Element2D>>& allElements) const {
    const Point2 c = arc->center->p;
    const double startRaw = trimAngleAbout(c, arc->startPoint->p);
    const double endRaw = trimAngleAbout(c, arc->endPoint->p);
    const double s0 = normalizeAngle(startRaw);
    // Raw angles jump at π, so the difference can come out negative: counterclockwise from 3 to -3
    // gives -6, and a full turn added makes it about 0.283. Equal start and end angles count as a
    // full turn.
    double sweep = arc->clockwise ? startRaw - endRaw : endRaw - startRaw;
    if (sweep <= 0) sweep += kTwoPi;

    std::vector<TrimCut> cuts;
    forEachTrimCrossing(intersectionService_, arc, allElements, [&](const auto& result, const auto& other) {
        const double a = normalizeAngle(trimAngleAbout(c, result.point));
        if (!arc->containsAngle(a)) return;
        // Keyed by sweep fraction and not by angle, the cuts sort from start to end even on a
        // clockwise arc or one that passes angle 0.
        const double param = angleToParam(a, s0, arc->clockwise, sweep);
        if (param > kTrimEndMargin && param < 1 - kTrimEndMargin) cuts.push_back({param, a, other});
    });
    if (cuts.empty()) return untrimmed(arc);
    sortTrimCuts(cuts);

    // Boundaries: the start, the cuts by sweep fraction, the end.
    std::vector<TrimCut> boundaries{{0, s0, nullptr}};
    boundaries.insert(boundaries.end(), cuts.begin(), cuts.end());
    boundaries.push_back({1, normalizeAngle(endRaw), nullptr});
    const double clickParam = angleToParam(normalizeAngle(trimAngleAbout(c, nearPoint)), s0, arc->clockwise, sweep);
    std::size_t i = 0;
    for (std::size_t k = 0; k + 1 < boundaries.size(); ++k) {
        if (boundaries[k].key <= clickParam && clickParam <= boundaries[k + 1].key) {
            i = k;
            break;
        }
    }

    TrimResult result = untrimmed(arc);
    const double r = (arc->startPoint->p - c).norm();
    const auto cutAt = [&](const TrimCut& boundary) {
        auto point = cutPointOnCircle(c, r, boundary.angle);
        if (boundary.element) result.intersections.push_back({point, boundary.element});
        return point;
    };
    if (boundaries[i].key > kTrimEndMargin) {
        auto cut = cutAt(boundaries[i]);
        result.fragments.push_back(Arc2D::create(arc->center, arc->startPoint, cut, arc->clockwise));
    }
    if (boundaries[i + 1].key < 1 - kTrimEndMargin) {
        auto cut = cutAt(boundaries[i + 1]);
        result.fragments.push_back(Arc2D::create(arc->center, cut, arc->endPoint, arc->clockwise));
    }
    return result;
}

double TrimService::parameterOnLine(const Point2& point, const Line2D& line) {
    const Point2 d = line.point2->p - line.point1->p;
    const double lengthSquared = d.squaredNorm();
    // Keeps the division below away from zero when both ends coincide.
    if (lengthSquared <= 1e-12) return 0;
    return std::clamp((point - line.point1->p).dot(d) / lengthSquared, 0.0, 1.0);
}

int TrimService::findAngularSegment(double angle, const std::vector<double>& boundaries) {
    const std::size_t n = boundaries.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double lo = boundaries[i];
        const double hi = boundaries[(i + 1) % n];
        // An interval with lo below hi is a plain range; otherwise it passes angle 0. With
        // boundaries 1 and 5, angle 6 fails the first interval and falls in the second, from 5
        // round to 1. An angle on a shared boundary goes to the interval listed first.
        const bool inside = lo < hi ? (lo <= angle && angle <= hi) : (angle >= lo || angle <= hi);
        if (inside) return static_cast<int>(i);
    }
    return 0;
}

// fmod keeps the sign of its input, so a negative remainder is moved up by one turn: -π/2 becomes
// 3π/2.
double TrimService::normalizeAngle(double angle) {
    const double r = std::fmod(angle, kTwoPi);
    return r < 0 ? r + kTwoPi : r;
}

// Both angles must be normalized already, as one added turn is all the correction made.
// Counterclockwise from 6 to 0.5 gives -5.5, then about 0.783, which is divided by the sweep. An
// angle beyond the arc's end gives more than 1.
double TrimService::angleToParam(double angle, double startAngle, bool clockwise, double sweep) {
    if (sweep <= 1e-9) return 0;
    double d = clockwise ? startAngle - angle : angle - startAngle;
    if (d < 0) d += kTwoPi;
    return d / sweep;
}

}  // namespace brenmoor
