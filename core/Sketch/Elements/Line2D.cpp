/*
 * Draws a segment between two shared points and gives it a 3D line in the design. Both end points
 * are converted before the line is looked at, because the line is built on their twins. Reading
 * back moves only the two points, which hold the line's whole 2D shape.
 */
#include "Sketch/Elements/Line2D.hpp"

#include <cmath>

#include "Design/Elements/Line3D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

Rect2 Line2D::bounds() const {
    const Point2& a = point1->p;
    const Point2& b = point2->p;
    return Rect2::spanning(a.x(), a.y(), b.x(), b.y());
}

Path2D Line2D::path(const Transform& transform) const {
    Path2D path;
    path.moveTo(transform.applySketchToScreen(point1->p));
    path.lineTo(transform.applySketchToScreen(point2->p));
    return path;
}

void Line2D::convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                           const Eigen::Matrix4d& sketch2world) {
    point1->convert2Dto3D(design, plane, sketch2world);
    point2->convert2Dto3D(design, plane, sketch2world);
    // The points have just updated their live twins in place, so a line that still exists needs no
    // further work.
    if (!line3D.expired()) return;
    auto a = point1->point3D.lock();
    auto b = point2->point3D.lock();
    if (a && b) {
        line3D = Line3D::create(design, a, b);
        return;
    }
    AppLogger::log(AppLogLevel::warning, AppLogCategory::sketch,
                   "Line2D.convert2Dto3D: endpoint Point3D missing; skipping Line3D creation");
}

void Line2D::convert3Dto2D(const Eigen::Matrix4d& world2sketch) {
    point1->convert3Dto2D(world2sketch);
    point2->convert3Dto2D(world2sketch);
}

}  // namespace brenmoor
