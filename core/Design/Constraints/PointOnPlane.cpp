/*
 * Implements one point-to-plane relation for two constraint classes, which share the residual, its
 * derivatives and the reference list. Neither class keeps a formula of its own, so a change to the
 * helpers affects both.
 */
#include "Design/Constraints/PointOnPlane.hpp"

namespace brenmoor {

namespace {
// The order matches the one in which pointOnPlaneResidual writes its entries: point, origin,
// normal.
std::vector<VarRef> pointPlaneRefs(const Point3D& point, const Plane3D& plane) {
    return {point.refX,         point.refY,         point.refZ,         plane.origin->refX, plane.origin->refY,
            plane.origin->refZ, plane.normal->refX, plane.normal->refY, plane.normal->refZ};
}
}  // namespace

// The normal is not normalised, so the residual scales with its length: n = (0,0,2) and a point 3
// above the origin give 6, not 3. The normal is itself variable, and its derivative is the offset
// w.
double PointOnPlane::pointOnPlaneResidual(const Point3D& point, const Plane3D& plane, JacobianRow& row) {
    Eigen::Vector3d n = plane.normal->toVector();
    Eigen::Vector3d p = point.toVector();
    Eigen::Vector3d o = plane.origin->toVector();
    Eigen::Vector3d w = p - o;
    row.reserve(9);
    // Later entries replace earlier ones where references coincide.
    row.set(point.refX, n.x());
    row.set(point.refY, n.y());
    row.set(point.refZ, n.z());
    row.set(plane.origin->refX, -n.x());
    row.set(plane.origin->refY, -n.y());
    row.set(plane.origin->refZ, -n.z());
    row.set(plane.normal->refX, w.x());
    row.set(plane.normal->refY, w.y());
    row.set(plane.normal->refZ, w.z());
    return n.dot(w);
}

void PointOnPlane::update() {
    beginUpdate();
    // The row must exist before the helper can fill it, so the residual starts as 0 and is
    // replaced by the returned value.
    JacobianRow& row = addResidual(0);
    setResidual(0, pointOnPlaneResidual(*point, *plane, row));
    finalizeUpdate();
}

std::vector<VarRef> PointOnPlane::allRefs() const { return pointPlaneRefs(*point, *plane); }

void PointPlaneCoincidentConstraint::update() {
    beginUpdate();
    JacobianRow& row = addResidual(0);
    setResidual(0, PointOnPlane::pointOnPlaneResidual(*point, *plane, row));
    finalizeUpdate();
}

std::vector<VarRef> PointPlaneCoincidentConstraint::allRefs() const { return pointPlaneRefs(*point, *plane); }

}  // namespace brenmoor
