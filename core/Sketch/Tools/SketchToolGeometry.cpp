/*
 * Computes shapes from picked points by closed formulas, without touching any sketch state. The
 * circle answers with nothing when the points determine none, while the ellipse puts floors under
 * degenerate values and returns a shape regardless.
 */
#include "Sketch/Tools/SketchToolGeometry.hpp"

#include <cmath>

namespace brenmoor::SketchToolGeometry {

std::optional<CircleThroughPoints> circumscribedCircle(const Point2& a, const Point2& b, const Point2& c) {
    const double d = 2 * (a.x() * (b.y() - c.y()) + b.x() * (c.y() - a.y()) + c.x() * (a.y() - b.y()));
    // d is four times the triangle's signed area. The negated test also turns away NaN.
    if (!(std::fabs(d) > 1e-10)) return std::nullopt;
    const double sa = a.squaredNorm(), sb = b.squaredNorm(), sc = c.squaredNorm();
    const Point2 center((sa * (b.y() - c.y()) + sb * (c.y() - a.y()) + sc * (a.y() - b.y())) / d,
                        (sa * (c.x() - b.x()) + sb * (a.x() - c.x()) + sc * (b.x() - a.x())) / d);
    return CircleThroughPoints{center, (a - center).norm()};
}

EllipseFromPoints computeEllipseFrom4Points(const Point2& p1, const Point2& p2, const Point2& p3, const Point2& p4) {
    const Point2 c = (p1 + p2 + p3) / 3;
    double sxx = 0, syy = 0, sxy = 0;
    for (const Point2& p : {p1, p2, p3}) {
        const Point2 d = p - c;
        sxx += d.x() * d.x() / 3, syy += d.y() * d.y() / 3, sxy += d.x() * d.y() / 3;
    }
    const double trace = sxx + syy, determinant = sxx * syy - sxy * sxy;
    double q = trace * trace / 4 - determinant;
    if (!(q > 0)) q = 0;
    // The eigenvalues of the points' covariance; lambda1, the larger, gives the major direction.
    const double lambda1 = trace / 2 + std::sqrt(q);
    double lambda2 = trace / 2 - std::sqrt(q);
    if (lambda2 <= 1e-10) lambda2 = 1e-10;
    double theta = 0;
    if (std::fabs(sxy) > 1e-12)
        theta = std::atan2(lambda1 - sxx, sxy);
    else
        theta = syy > sxx ? M_PI / 2 : 0;
    const double s1 = 1.5 * std::sqrt(lambda1), s2 = 1.5 * std::sqrt(lambda2);
    // The fourth point's distance in units of s2, so b below is that distance unless a floor
    // applied. With k = 3 the major half-axis doubles; up to k = 1 it stays s1.
    double k = (p4 - c).norm() / (s2 <= 1e-6 ? 1e-6 : s2);
    if (k <= 0.5) k = 0.5;
    const double a = std::max(s1, s1 * (1 + k) / 2);
    double b = s2 * k;
    if (b <= 0.001) b = 0.001;
    // When b exceeds a, both foci fall on the centroid and the shape is a circle of radius b.
    const double focal = std::sqrt(std::max(a * a - b * b, 0.0));
    const Point2 axis(std::cos(theta), std::sin(theta));
    return {c + focal * axis, c - focal * axis, c + b * Point2(-axis.y(), axis.x())};
}

std::array<Point2, 4> computeCenterRectCorners(const Point2& center, const Point2& corner) {
    const Point2 d = corner - center;
    return {center + d, center + Point2(-d.y(), d.x()), center - d, center + Point2(d.y(), -d.x())};
}

}  // namespace brenmoor::SketchToolGeometry
