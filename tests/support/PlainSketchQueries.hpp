/*
 * Answers snapping and picking questions by brute force over the lists in Elements, with no state
 * kept between calls. allCandidates builds the intersection list that nearestCandidate can then
 * search, while nearestPoint and hitTest read the element lists directly. List order matters,
 * since the earlier entry wins a tie or a duplicate, so a query compared with these functions has
 * to follow the same order. randomSketch fills an Elements with input for them.
 */
#pragma once

// The sketch queries of the drawing tools written the plain way, over every
// element and every pair: the reference the indexed queries must equal, and
// the baseline of bench_SketchSnapping.

#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "Sketch/AreaDetection/IntersectionInferenceService.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchHitTestGeometryService.hpp"

namespace plain_sketch {

using brenmoor::InferredIntersectionCandidate;
using brenmoor::IntersectionInferenceService;
using brenmoor::Point2;
using Kind = brenmoor::InferredIntersectionSource::Kind;

struct Elements {
    std::vector<std::shared_ptr<brenmoor::Point2D>> points;
    std::vector<std::shared_ptr<brenmoor::Line2D>> lines;
    std::vector<std::shared_ptr<brenmoor::Circle2D>> circles;
    std::vector<std::shared_ptr<brenmoor::Ellipse2D>> ellipses;
    std::vector<std::shared_ptr<brenmoor::Arc2D>> arcs;
};

// Every pair of every step, in list order, then the tangency points.
inline std::vector<InferredIntersectionCandidate> allCandidates(
    const Elements& e, const std::vector<std::shared_ptr<brenmoor::Constraint>>& constraints = {},
    const std::shared_ptr<brenmoor::Plane3D>& plane = nullptr) {
    std::vector<InferredIntersectionCandidate> out;
    auto add = [&](const std::vector<Point2>& points, Kind kind, auto first, auto second) {
        for (const auto& p : points) out.push_back({p, {kind, first, second}});
    };
    using S = IntersectionInferenceService;
    // Starting j at i + 1 takes each pair once and no line with itself: three lines give (0,1),
    // (0,2), (1,2).
    for (std::size_t i = 0; i < e.lines.size(); ++i)
        for (std::size_t j = i + 1; j < e.lines.size(); ++j)
            if (auto p = S::lineLineIntersection(
                    e.lines[i]->point1->p, e.lines[i]->point2->p, e.lines[j]->point1->p, e.lines[j]->point2->p))
                add({*p}, Kind::lineLine, e.lines[i], e.lines[j]);
    for (const auto& l : e.lines)
        for (const auto& c : e.circles) add(S::lineCircleIntersections(*l, *c), Kind::lineCircle, l, c);
    for (const auto& l : e.lines)
        for (const auto& el : e.ellipses) add(S::lineEllipseIntersections(*l, *el), Kind::lineEllipse, l, el);
    for (const auto& l : e.lines)
        for (const auto& a : e.arcs) add(S::lineArcIntersections(*l, *a), Kind::lineArc, l, a);
    for (const auto& c : e.circles)
        for (const auto& a : e.arcs) add(S::circleArcIntersections(*c, *a), Kind::circleArc, c, a);
    for (std::size_t i = 0; i < e.arcs.size(); ++i)
        for (std::size_t j = i + 1; j < e.arcs.size(); ++j)
            add(S::arcArcIntersections(*e.arcs[i], *e.arcs[j]), Kind::arcArc, e.arcs[i], e.arcs[j]);
    // Coming last, these candidates lose to an intersection already found at the same place,
    // because the pass below keeps the earlier one with its sources.
    S::appendConstraintDerivedCandidates(out, e.lines, e.circles, e.ellipses, e.arcs, constraints, plane);
    // Keeps an item unless one kept before lies within 1e-6.
    std::vector<InferredIntersectionCandidate> kept;
    // The comparison is with kept points only, so closeness does not chain: at x = 0, 0.8e-6 and
    // 1.6e-6 the second is dropped and the third stays, being 1.6e-6 from the first.
    for (const auto& c : out) {
        bool seen = false;
        for (const auto& k : kept) seen = seen || (k.point - c.point).norm() <= 1e-6;
        if (!seen) kept.push_back(c);
    }
    return kept;
}

// Gives nothing when no candidate lies within the tolerance, which is inclusive. The strict <
// keeps the first on ties: with distances 3, 2, 2 and tolerance 2, the second candidate is
// returned.
inline std::optional<InferredIntersectionCandidate> nearestCandidate(
    const std::vector<InferredIntersectionCandidate>& candidates, const Point2& at, double tolerance) {
    std::optional<InferredIntersectionCandidate> best;
    for (const auto& c : candidates) {
        const double d = (c.point - at).norm();
        if (d <= tolerance && (!best || d < (best->point - at).norm())) best = c;
    }
    return best;
}

// The nearest point within the tolerance; the first on ties.
inline std::shared_ptr<brenmoor::Point2D> nearestPoint(const Elements& e, const Point2& at, double tolerance) {
    std::shared_ptr<brenmoor::Point2D> best;
    // Read only once `best` is set, so the starting 0 never competes with a real distance.
    double bestDistance = 0;
    for (const auto& p : e.points) {
        const double d = std::hypot(p->p.x() - at.x(), p->p.y() - at.y());
        if (d <= tolerance && (!best || d < bestDistance)) best = p, bestDistance = d;
    }
    return best;
}

// The first point, line, circle, ellipse or arc within the tolerance.
inline std::shared_ptr<brenmoor::Element2D> hitTest(const Elements& e, const Point2& at, double t) {
    const brenmoor::SketchHitTestGeometryService g;
    for (const auto& p : e.points)
        if (std::hypot(p->p.x() - at.x(), p->p.y() - at.y()) <= t) return p;
    for (const auto& l : e.lines)
        if (g.distanceFromPointToLineSegment(at, l->point1->p, l->point2->p) <= t) return l;
    // Measures to the rim, not the disc: radius 5 and t = 1 hit from 4 to 6 away from the centre,
    // and a click in the middle misses.
    for (const auto& c : e.circles)
        if (std::fabs(std::hypot(c->center->p.x() - at.x(), c->center->p.y() - at.y()) - c->radius) <= t) return c;
    for (const auto& el : e.ellipses)
        if (g.isPointNearEllipse(at, *el, t)) return el;
    for (const auto& a : e.arcs)
        if (g.isPointNearArc(at, *a, t)) return a;
    return nullptr;
}

// A random sketch of about `count` elements in a square of the given side:
// short lines, small circles and arcs, a few ellipses and loose points; the
// curves' own points are listed too, as a sketch lists them.
inline Elements randomSketch(std::mt19937& random, std::size_t count, double side) {
    std::uniform_real_distribution<double> position(0, side), unit(0, 1), angle(-M_PI, M_PI);
    Elements e;
    auto point = [&](Point2 p) {
        auto made = brenmoor::Point2D::create(p);
        e.points.push_back(made);
        return made;
    };
    auto anywhere = [&] { return Point2(position(random), position(random)); };
    for (std::size_t k = 0; k < count; ++k) {
        const double kind = unit(random);
        const Point2 c = anywhere();
        // From 1 up to 10: the length of a line, or twice the radius of a circle or arc. Nothing
        // clips to the square, so curves near its border can reach outside.
        const double size = 1 + 9 * unit(random);
        // One draw picks the kind: about 40% lines, 20% circles, 20% arcs, 5% ellipses and 15%
        // loose points. At 2, 1, 3, 3 and 1 points each, 1000 elements bring about 1900 points.
        if (kind < 0.4) {
            const double a = angle(random);
            e.lines.push_back(brenmoor::Line2D::create(point(c), point(c + size * Point2(std::cos(a), std::sin(a)))));
        } else if (kind < 0.6) {
            e.circles.push_back(brenmoor::Circle2D::create(point(c), size / 2));
        } else if (kind < 0.8) {
            const double a0 = angle(random), a1 = angle(random), r = size / 2;
            e.arcs.push_back(brenmoor::Arc2D::create(point(c), point(c + r * Point2(std::cos(a0), std::sin(a0))),
                                                     point(c + r * Point2(std::cos(a1), std::sin(a1))),
                                                     unit(random) < 0.5));
        } else if (kind < 0.85) {
            const double a = angle(random);
            const Point2 d = size / 3 * Point2(std::cos(a), std::sin(a));
            // The third point lies at right angles to the line through the other two, since (-y,
            // x) is d turned by 90 degrees. Size 6 puts the pair 2 either side of c and the third
            // 6 away.
            e.ellipses.push_back(brenmoor::Ellipse2D::create(
                point(c - d), point(c + d), point(c + size * Point2(-d.y(), d.x()).normalized())));
        } else {
            point(c);
        }
    }
    return e;
}

}  // namespace plain_sketch
