/*
 * Turns sketch elements into parametric curves, then evaluates them, projects points onto them and
 * solves for where two of them meet. The rest leans on derivatives(): the spline projection and
 * both Newton solves read points and tangents through it. The solves need start parameters from
 * the caller, may end at a meeting point other than the nearest, and return parameters unreduced,
 * so canonicalParameter() belongs after them. No state is kept, but a spline's curve views
 * segments that the element owns.
 */
#include "Sketch/AreaDetection/CurveGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Utilities/Angles.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor::Curves {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

Point2 rotated(const Point2& v, double cosR, double sinR) {
    return {cosR * v.x() - sinR * v.y(), sinR * v.x() + cosR * v.y()};
}

// With n segments the local parameter is v = n·p − i, so by the chain rule the first derivative
// gains a factor n and the second n². For n = 4, p = 0.6 gives x = 2.4: segment 2 at v = 0.4, its
// tangent times 4 and its second derivative times 16.
CurveDerivatives splineDerivatives(const SplineCurve& spline, double p) {
    BRENMOOR_CHECK(!spline.segments.empty(), "a spline curve has at least one segment");
    const double n = static_cast<double>(spline.segments.size());
    const double u = spline.closed ? p - std::floor(p) : std::clamp(p, 0.0, 1.0);
    // A parameter that is not a number reads the first segment's start
    // instead of an index out of nothing.
    const double x = std::isfinite(u) ? u * n : 0;
    // At p = 1 on an open spline x equals n, one past the last index; the minimum turns that into
    // the last segment at v = 1.
    const std::size_t i = std::min(spline.segments.size() - 1, static_cast<std::size_t>(x));
    const double v = x - static_cast<double>(i);
    const CubicSegment2D& segment = spline.segments[i];
    return {segment.point(v), n * segment.tangent(v), n * n * segment.secondDerivative(v)};
}

// Nearest of 20 samples per segment, then a few Newton steps on the distance.
double projectOntoSpline(const CurveGeometry& geometry, const SplineCurve& spline, const Point2& q) {
    const int samples = 20 * static_cast<int>(spline.segments.size());
    double t = 0;
    double best = INFINITY;
    for (int k = 0; k <= samples; ++k) {
        const double candidate = static_cast<double>(k) / samples;
        const double d2 = (derivatives(geometry, candidate).point - q).squaredNorm();
        if (d2 < best) {
            best = d2;
            t = candidate;
        }
    }
    for (int step = 0; step < 8; ++step) {
        const CurveDerivatives d = derivatives(geometry, t);
        const Point2 gap = d.point - q;
        // At a nearest point inside the range the gap is perpendicular to the tangent, so f is
        // brought to zero; slope is its derivative by t. A slope near zero would throw t far along
        // the curve, so the loop then stops with the t it has.
        const double f = gap.dot(d.first);
        const double slope = d.first.squaredNorm() + gap.dot(d.second);
        if (std::fabs(slope) <= 1e-6 || !std::isfinite(f)) break;
        const double delta = f / slope;
        // The clamp holds for closed splines too: a step does not cross the seam but stops at 0 or
        // 1, which both read the start point there.
        t = std::clamp(t - delta, 0.0, 1.0);
        if (std::fabs(delta) < 1e-14) break;
    }
    return t;
}

}  // namespace

std::optional<CurveGeometry> geometry(const Element2D& element) {
    using Answer = std::optional<CurveGeometry>;
    return visitElement(element, Overloaded{
                                     [](const Line2D& line) -> Answer {
                                         return LineCurve{line.point1->p, line.point2->p - line.point1->p};
                                     },
                                     [](const Circle2D& circle) -> Answer {
                                         return CircleCurve{circle.center->p, circle.radius};
                                     },
                                     [](const Arc2D& arc) -> Answer {
                                         return CircleCurve{arc.center->p, arc.radius()};
                                     },
                                     [](const Ellipse2D& ellipse) -> Answer { return ellipseGeometry(ellipse); },
                                     [](const Spline2D& spline) -> Answer {
                                         // Held by reference because SplineCurve views the
                                         // segments; a local copy would leave the span dangling on
                                         // return. An empty list answers none, since
                                         // splineDerivatives() requires a segment.
                                         const auto& segments = spline.segments();
                                         if (segments.empty()) return std::nullopt;
                                         return SplineCurve{segments, spline.isClosed()};
                                     },
                                     [](const Point2D&) -> Answer { return std::nullopt; },
                                     [](const Area2DAdapter&) -> Answer { return std::nullopt; },
                                 });
}

EllipseCurve ellipseGeometry(const Ellipse2D& ellipse) {
    const Ellipse2D::Geometry g = ellipse.geom();
    return {ellipse.centre(), g.a, g.b, g.theta};
}

bool isLine(const CurveGeometry& geometry) { return std::holds_alternative<LineCurve>(geometry); }

CurveDerivatives derivatives(const CurveGeometry& geometry, double p) {
    return std::visit(Overloaded{
                          [&](const LineCurve& l) {
                              return CurveDerivatives{l.p1 + p * l.dir, l.dir, Point2(0, 0)};
                          },
                          [&](const CircleCurve& c) {
                              // The first derivative is the radial vector turned a quarter
                              // counter-clockwise, the second its negative. Radius 2 at angle 0
                              // gives the offset (2, 0), then (0, 2) and (−2, 0).
                              const Point2 radial = c.radius * Point2(std::cos(p), std::sin(p));
                              return CurveDerivatives{c.center + radial, Point2(-radial.y(), radial.x()), -radial};
                          },
                          [&](const EllipseCurve& e) {
                              const double cosR = std::cos(e.rotation), sinR = std::sin(e.rotation);
                              const double cosP = std::cos(p), sinP = std::sin(p);
                              return CurveDerivatives{e.center + rotated({e.a * cosP, e.b * sinP}, cosR, sinR),
                                                      rotated({-e.a * sinP, e.b * cosP}, cosR, sinR),
                                                      rotated({-e.a * cosP, -e.b * sinP}, cosR, sinR)};
                          },
                          [&](const SplineCurve& s) { return splineDerivatives(s, p); },
                      },
                      geometry);
}

double projectParameter(const CurveGeometry& geometry, const Point2& q) {
    return std::visit(Overloaded{
                          [&](const LineCurve& l) {
                              const double length2 = l.dir.squaredNorm();
                              if (length2 <= 1e-12) return 0.0;
                              return clamp01((q - l.p1).dot(l.dir) / length2);
                          },
                          [&](const CircleCurve& c) {
                              return normalizeAngle(std::atan2(q.y() - c.center.y(), q.x() - c.center.x()));
                          },
                          [&](const EllipseCurve& e) {
                              const Point2 d = q - e.center;
                              const double cosR = std::cos(e.rotation), sinR = std::sin(e.rotation);
                              // Turns the offset back into the ellipse's own axes and divides by
                              // the semi-axes, which makes the ellipse a unit circle. With a = 4,
                              // b = 2 and no rotation, the offset (4, 2) becomes (1, 1), so the
                              // parameter is π/4. The floor of 1e-6 prevents a division by zero.
                              const double x = (d.x() * cosR + d.y() * sinR) / std::max(e.a, 1e-6);
                              const double y = (d.y() * cosR - d.x() * sinR) / std::max(e.b, 1e-6);
                              return normalizeAngle(std::atan2(y, x));
                          },
                          [&](const SplineCurve& s) { return projectOntoSpline(geometry, s, q); },
                      },
                      geometry);
}

double canonicalParameter(const CurveGeometry& geometry, double p) {
    return std::visit(Overloaded{
                          [&](const LineCurve&) { return clamp01(p); },
                          [&](const CircleCurve&) { return normalizeAngle(p); },
                          [&](const EllipseCurve&) { return normalizeAngle(p); },
                          [&](const SplineCurve& s) { return s.closed ? p - std::floor(p) : clamp01(p); },
                      },
                      geometry);
}

std::optional<RefinedPair> newtonTransversal(const CurveGeometry& first, const CurveGeometry& second, double t0,
                                             double s0) {
    double t = t0, s = s0;
    for (int iteration = 0; iteration < 30; ++iteration) {
        const CurveDerivatives a = derivatives(first, t);
        const CurveDerivatives b = derivatives(second, s);
        const Point2 d = a.point - b.point;
        // The tolerance grows with the coordinates, 1e-12 near the origin and 1e-9 at 1000,
        // because rounding grows with them. The test comes before the tangent check, so a start
        // that already lies on both curves is accepted even where they touch.
        if (d.norm() <= std::max({std::fabs(a.point.x()), std::fabs(a.point.y()), 1.0}) * 1e-12) {
            return RefinedPair{t, s, a.point, b.point};
        }
        const double det = cross(a.first, b.first);
        const double lengths = a.first.norm() * b.first.norm();
        // det / lengths is the sine of the angle between the tangents; when the lengths nearly
        // vanish, det is judged by itself. The negated comparison makes a value that is not a
        // number count as parallel.
        const bool parallel = lengths <= 1e-6 ? std::fabs(det) <= 1e-16 : !(std::fabs(det) > lengths * 1e-10);
        if (parallel) return std::nullopt;
        // Cramer's rule for the step that closes the linearised gap: d + a.first·Δt = b.first·Δs.
        // Neither parameter is clamped, so the answer may lie beyond a line's ends or outside one
        // turn.
        t += (d.y() * b.first.x() - d.x() * b.first.y()) / det;
        s += (d.y() * a.first.x() - d.x() * a.first.y()) / det;
        if (!std::isfinite(t) || !std::isfinite(s)) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<RefinedPair> newtonTangency(const CurveGeometry& first, const CurveGeometry& second, double t0,
                                          double s0) {
    double t = t0, s = s0;
    for (int iteration = 0; iteration < 40; ++iteration) {
        const CurveDerivatives a = derivatives(first, t);
        const CurveDerivatives b = derivatives(second, s);
        const double lengthA = a.first.norm(), lengthB = b.first.norm();
        // A vanishing tangent has no direction and would meet both conditions below at any gap.
        if (!(lengthA > 1e-6) || !(lengthB > 1e-6)) return std::nullopt;
        const Point2 gap = a.point - b.point;
        const double f1 = gap.dot(a.first);
        const double f2 = cross(a.first, b.first);
        const double scale = std::max({std::fabs(a.point.x()), std::fabs(a.point.y()), 1.0});
        // Divided by the tangent lengths, f1 is the gap's part along the first curve and f2 the
        // sine between the tangents, so the test does not depend on how fast either parameter
        // runs.
        if (std::fabs(f1) <= scale * lengthA * 1e-12 && std::fabs(f2) <= lengthA * lengthB * 1e-12) {
            return RefinedPair{t, s, a.point, b.point};
        }
        // The partial derivatives of f1 and f2: the first index names the function, the second the
        // parameter, t then s.
        const double j11 = a.first.squaredNorm() + gap.dot(a.second);
        const double j12 = -a.first.dot(b.first);
        const double j21 = cross(a.second, b.first);
        const double j22 = cross(a.first, b.second);
        const double det = j11 * j22 - j12 * j21;
        // The determinant is a difference of two products, so it is compared with their size: a
        // result that is tiny beside them is mostly rounding and gives no usable step.
        const double magnitude = std::fabs(j11 * j22) + std::fabs(j12 * j21);
        const bool singular = magnitude >= 1 ? !(std::fabs(det) > magnitude * 1e-14) : !(std::fabs(det) > 1e-14);
        if (singular) return std::nullopt;
        t -= (j22 * f1 - j12 * f2) / det;
        s -= (j11 * f2 - j21 * f1) / det;
        if (!std::isfinite(t) || !std::isfinite(s)) return std::nullopt;
    }
    return std::nullopt;
}

double clamp01(double value) { return std::clamp(value, 0.0, 1.0); }

double normalizeAngle(double angle) {
    // fmod keeps the sign of its input: −π/2 stays −π/2 and needs a full turn added to give 3π/2,
    // while 5π becomes π at once.
    const double r = std::fmod(angle, kTwoPi);
    return r < 0 ? r + kTwoPi : r;
}

double cross(const Point2& a, const Point2& b) { return a.x() * b.y() - a.y() * b.x(); }

}  // namespace brenmoor::Curves
