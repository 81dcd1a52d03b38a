/*
 * Keeps a sketch circle and its design counterpart in step, with the radius stored on both sides.
 * Conversion to the design pushes the sketch radius into the twin's sphere, and conversion back
 * overwrites the sketch radius with the twin's. Both convert the centre first.
 */
#include "Sketch/Elements/Circle2D.hpp"

#include <cmath>

#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {
// A radius within this of the design's value is left alone, so a read-back
// followed by a write does not disturb the solved value.
constexpr double kRadiusWriteTolerance = 1e-6;
}  // namespace

Rect2 Circle2D::bounds() const {
    const Point2& c = center->p;
    return {c.x() - radius, c.y() - radius, 2 * radius, 2 * radius};
}

Path2D Circle2D::path(const Transform& transform) const {
    Point2 s = transform.applySketchToScreen(center->p);
    // Only the centre is mapped as a point; the radius just takes the scale, so the circle stays
    // round on screen.
    double r = radius * transform.scale();
    Path2D path;
    path.addEllipse({s.x() - r, s.y() - r, 2 * r, 2 * r});
    return path;
}

void Circle2D::writeCircleTwin(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                               const std::shared_ptr<Point2D>& center, double radius, std::shared_ptr<Circle3D>& twin,
                               bool warnWithoutCenter) {
    // The twin is the caller's own field, filled at the end of the first successful call, which is
    // why later calls end in this branch.
    if (twin) {
        VarRef ref = twin->sphere->refRadius;
        auto current = design->variables().variableValue(ref);
        // With 5 in the sketch, a design value of 5.0000004 stays and 5.00001 is overwritten; a
        // variable without a value is left alone.
        if (current && std::abs(*current - radius) > kRadiusWriteTolerance)
            design->variables().setVariableValue(ref, radius);
        return;
    }
    auto centerTwin = center->point3D.lock();
    // The twin stays null here, so the next conversion tries again.
    if (!centerTwin) {
        if (warnWithoutCenter) {
            AppLogger::log(AppLogLevel::warning, AppLogCategory::sketch,
                           "Circle2D.convert2Dto3D: center Point3D missing; skipping Circle3D creation");
        }
        return;
    }
    auto sphere = Sphere3D::create(design, centerTwin, radius);
    twin = Circle3D::create(design, sphere, plane);
}

void Circle2D::convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                             const Eigen::Matrix4d& sketch2world) {
    center->convert2Dto3D(design, plane, sketch2world);
    writeCircleTwin(design, plane, center, radius, circle3D, true);
}

void Circle2D::convert3Dto2D(const Eigen::Matrix4d& world2sketch) {
    center->convert3Dto2D(world2sketch);
    // Before a twin exists the sketch radius stands.
    if (circle3D) radius = circle3D->radius();
}

}  // namespace brenmoor
