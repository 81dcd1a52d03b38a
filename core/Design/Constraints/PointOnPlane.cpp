#include "Design/Constraints/PointOnPlane.hpp"

namespace brenmoor {

namespace {
std::vector<VarRef> pointPlaneRefs(const Point3D& point, const Plane3D& plane) {
    return {point.refX,         point.refY,         point.refZ,         plane.origin->refX, plane.origin->refY,
            plane.origin->refZ, plane.normal->refX, plane.normal->refY, plane.normal->refZ};
}
}  // namespace

void PointOnPlane::updatePointOnPlane(Constraint& constraint, const Point3D& point, const Plane3D& plane,
                                      std::vector<double>& residuals, std::vector<JacobianRow>& rows) {
    Eigen::Vector3d n = plane.normal->toVector();
    Eigen::Vector3d p = point.toVector();
    Eigen::Vector3d o = plane.origin->toVector();
    Eigen::Vector3d w = p - o;
    residuals.assign(1, n.dot(w));
    rows.assign(1, JacobianRow());
    auto& row = rows[0];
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
    constraint.finalizeUpdate();
}

void PointOnPlane::update() { updatePointOnPlane(*this, *point, *plane, residuals, jacobianRows); }

std::vector<VarRef> PointOnPlane::allRefs() const { return pointPlaneRefs(*point, *plane); }

void PointPlaneCoincidentConstraint::update() {
    PointOnPlane::updatePointOnPlane(*this, *point, *plane, residuals, jacobianRows);
}

std::vector<VarRef> PointPlaneCoincidentConstraint::allRefs() const { return pointPlaneRefs(*point, *plane); }

}  // namespace brenmoor
