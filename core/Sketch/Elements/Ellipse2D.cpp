/*
 * Turns two foci and a point on the curve into an outline and keeps a 3D ellipse in step with
 * them. The three shared points are the only stored shape: centre, axes and angle are worked out
 * afresh on each call. Going to 3D converts the points first, since the ellipse is built on their
 * twins.
 */
#include "Sketch/Elements/Ellipse2D.hpp"

#include <cmath>
#include <numbers>

#include "Design/Elements/Ellipse3D.hpp"
#include "Sketch/Elements/Transform.hpp"

namespace brenmoor {

namespace {
constexpr int kPathSegments = 80;
constexpr double kMinimum = 1e-6;
}  // namespace

Point2 Ellipse2D::centre() const { return (focus1->p + focus2->p) / 2; }

// The distances from a point on an ellipse to its foci add up to 2a, and b² = a² − c² with c half
// the focal distance. Foci (-3, 0) and (3, 0) with point (0, 4) give a = 5, c = 3, b = 4 and angle
// 0.
Ellipse2D::Geometry Ellipse2D::geom() const {
    const Point2& f1 = focus1->p;
    const Point2& f2 = focus2->p;
    const Point2& p = point->p;
    double a = ((p - f1).norm() + (p - f2).norm()) / 2;
    if (a <= kMinimum) a = kMinimum;
    double c = (f1 - f2).norm() / 2;
    double b2 = a * a - c * c;
    // A point on the segment between the foci gives a = c, and rounding can push b2 below zero;
    // the floor keeps the square root real.
    if (b2 <= kMinimum) b2 = kMinimum;
    return {a, std::sqrt(b2), std::atan2(f2.y() - f1.y(), f2.x() - f1.x())};
}

Rect2 Ellipse2D::bounds() const {
    Point2 c = centre();
    Geometry g = geom();
    return {c.x() - g.a, c.y() - g.b, 2 * g.a, 2 * g.b};
}

Path2D Ellipse2D::path(const Transform& transform) const {
    Geometry g = geom();
    Point2 c = centre();
    double cosT = std::cos(g.theta), sinT = std::sin(g.theta);
    Path2D path;
    for (int k = 0; k <= kPathSegments; ++k) {
        double t = k * 2 * std::numbers::pi / kPathSegments;
        double lx = g.a * std::cos(t), ly = g.b * std::sin(t);
        Point2 s = transform.applySketchToScreen({cosT * lx - sinT * ly + c.x(), sinT * lx + cosT * ly + c.y()});
        if (k == 0) {
            path.moveTo(s);
        } else {
            path.lineTo(s);
        }
    }
    path.closeSubpath();
    return path;
}

void Ellipse2D::convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                              const Eigen::Matrix4d& sketch2world) {
    focus1->convert2Dto3D(design, plane, sketch2world);
    focus2->convert2Dto3D(design, plane, sketch2world);
    point->convert2Dto3D(design, plane, sketch2world);
    auto f1 = focus1->point3D.lock();
    auto f2 = focus2->point3D.lock();
    auto p = point->point3D.lock();
    if (!f1 || !f2 || !p) return;
    if (ellipse3D) {
        ellipse3D->focus1 = f1;
        ellipse3D->focus2 = f2;
        ellipse3D->point = p;
        return;
    }
    ellipse3D = Ellipse3D::create(design, f1, f2, p);
}

void Ellipse2D::convert3Dto2D(const Eigen::Matrix4d& world2sketch) {
    if (!ellipse3D) return;
    auto toSketch = [&](const Point3D& twin) {
        Eigen::Vector4d q = world2sketch * Eigen::Vector4d(twin.x(), twin.y(), twin.z(), 1);
        return Point2(q.x(), q.y());
    };
    focus1->p = toSketch(*ellipse3D->focus1);
    focus2->p = toSketch(*ellipse3D->focus2);
    point->p = toSketch(*ellipse3D->point);
}

}  // namespace brenmoor
