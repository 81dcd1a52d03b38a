/*
 * Compares a point's distance from the centre of the circle's sphere with that sphere's radius, as
 * one residual that is positive outside and negative inside.
 */
#include "Design/Constraints/PointOnCircleConstraint.hpp"

namespace brenmoor {

void PointOnCircleConstraint::update() {
    const Point3D& c = *circle->sphere->center;
    Eigen::Vector3d u = point->toVector() - c.toVector();
    double dist = u.norm();
    double radius = value(circle->sphere->refRadius);
    beginUpdate();
    auto& row = addResidual(dist - radius);
    row.reserve(7);
    // Entries are written, not added: a reference listed twice keeps the later value.
    if (dist >= 1e-12) {
        // The derivative is the unit vector from centre to point, negated for the centre. An
        // offset of (3,4,0) has dist 5 and entries 0.6, 0.8 and 0; with radius 4 the residual is
        // 1.
        row.set(point->refX, u.x() / dist);
        row.set(point->refY, u.y() / dist);
        row.set(point->refZ, u.z() / dist);
        row.set(c.refX, -u.x() / dist);
        row.set(c.refY, -u.y() / dist);
        row.set(c.refZ, -u.z() / dist);
    } else {
        // A point on the centre has no direction: a small push along x only.
        row.set(point->refX, 1e-6);
        row.set(point->refY, 0);
        row.set(point->refZ, 0);
        row.set(c.refX, -1e-6);
        row.set(c.refY, 0);
        row.set(c.refZ, 0);
    }
    row.set(circle->sphere->refRadius, -1);
    finalizeUpdate();
}

// The plane's references are listed too, although update() reads only the sphere and the point;
// the list is therefore wider than the row.
std::vector<VarRef> PointOnCircleConstraint::allRefs() const {
    auto refs = circle->sphere->allRefs();
    auto planeRefs = circle->plane->allRefs();
    refs.insert(refs.end(), planeRefs.begin(), planeRefs.end());
    refs.insert(refs.end(), {point->refX, point->refY, point->refZ});
    return refs;
}

std::optional<ConstraintIntersectionPoint> PointOnCircleConstraint::intersectionPoint(const Plane3D& plane) const {
    // A NaN error fails this test as well and gives no intersection.
    if (!(error() < 1e-6)) return std::nullopt;
    Eigen::Vector2d local = plane.localFrame().toSketch(point->toVector());
    return ConstraintIntersectionPoint{{local.x(), local.y()}, {point, circle}, "point_on_circle"};
}

}  // namespace brenmoor
