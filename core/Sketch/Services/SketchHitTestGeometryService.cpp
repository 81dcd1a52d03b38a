/*
 * Each curve test computes a distance, or an estimate of one, from the element's current points
 * and compares it with the tolerance, which itself still counts as near. The ellipse goes through
 * its implicit equation, the spline through sampled points and the arc through its radius and then
 * its angle. The segment function hands back the distance itself, and the area test is left to the
 * adapter.
 */
#include "Sketch/Services/SketchHitTestGeometryService.hpp"

#include <cmath>
#include <limits>

#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

namespace brenmoor {

bool SketchHitTestGeometryService::isPointNearEllipse(const Point2& point, const Ellipse2D& ellipse,
                                                      double tolerance) const {
    const Point2 f1 = ellipse.focus1->p, f2 = ellipse.focus2->p, q = ellipse.point->p;
    // Half the distance between the foci is c, and half the summed distances from the curve point
    // to them is a. Foci (-3, 0) and (3, 0) with the point (0, 4) give c = 3, a = 5 and b = 4.
    const double c = (f1 - f2).norm() / 2;
    const double a = ((q - f1).norm() + (q - f2).norm()) / 2;
    // When the point lies between the foci, a equals c and rounding can push the difference below
    // 0; the max keeps the root from becoming NaN.
    const double b = std::sqrt(std::max(a * a - c * c, 0.0));
    if (b == 0) return false;
    const double theta = std::atan2(f2.y() - f1.y(), f2.x() - f1.x());
    const Point2 d = point - (f1 + f2) / 2;
    // Turns the offset from the centre into the ellipse's own axes, u along the line through the
    // foci and v across it.
    const double u = d.x() * std::cos(theta) + d.y() * std::sin(theta);
    const double v = d.y() * std::cos(theta) - d.x() * std::sin(theta);
    return std::max(a, b) * std::fabs(u * u / (a * a) + v * v / (b * b) - 1) <= tolerance;
}

bool SketchHitTestGeometryService::isPointNearSpline(const Point2& point, const Spline2D& spline,
                                                     double tolerance) const {
    const auto& segments = spline.segments();
    if (segments.empty()) return false;
    double nearest = std::numeric_limits<double>::max();
    for (const auto& segment : segments) {
        // Parameters 0 to 1 in steps of 0.1, both ends included, so the joints between pieces are
        // sampled too.
        for (int k = 0; k <= 10; ++k) nearest = std::min(nearest, (segment.point(k / 10.0) - point).norm());
    }
    return nearest <= tolerance;
}

double SketchHitTestGeometryService::distanceFromPointToLineSegment(const Point2& point, const Point2& lineStart,
                                                                    const Point2& lineEnd) const {
    const Point2 d = lineEnd - lineStart;
    const double lengthSquared = d.squaredNorm();
    if (lengthSquared == 0) return (point - lineStart).norm();
    // Clamping keeps the foot of the perpendicular on the segment. From (0, 0) to (10, 0), the
    // point (12, 3) gives 1.2, clamped to 1, and so measures to the end: the root of 13, about
    // 3.61.
    const double t = std::clamp((point - lineStart).dot(d) / lengthSquared, 0.0, 1.0);
    return (point - (lineStart + t * d)).norm();
}

bool SketchHitTestGeometryService::isPointNearArc(const Point2& point, const Arc2D& arc, double tolerance) const {
    const Point2 offset = point - arc.center->p;
    if (std::fabs(offset.norm() - arc.radius()) > tolerance) return false;
    return arc.containsAngle(std::atan2(offset.y(), offset.x()));
}

bool SketchHitTestGeometryService::isPointInArea(const Point2& point, const Area2DAdapter& area) const {
    return area.contains(point);
}

}  // namespace brenmoor
