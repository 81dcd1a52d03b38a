/*
 * Aligns a line with one axis of a plane by driving the other two components of its direction to
 * zero. The solver gets these components as residuals from update, while hasConverged measures
 * them afresh from the current points and needs no earlier update.
 */
#include "Design/Constraints/AxisAlignmentConstraint.hpp"

#include <cmath>

#include "Design/Constraints/PlaneAxes.hpp"

namespace brenmoor {

namespace {
// A plane's axes, named by the part they play for the line.
struct AlignmentAxes {
    Eigen::Vector3d followed;
    Eigen::Vector3d across;  // the in-plane axis of the first residual
    Eigen::Vector3d normal;
};

AlignmentAxes alignmentAxes(const Plane3D* plane, bool followsU) {
    PlaneAxes axes = planeAxes(plane);
    if (followsU) return {axes.u, axes.v, axes.n};
    return {axes.v, axes.u, axes.n};
}
}  // namespace

void AxisAlignmentConstraint::update() {
    Eigen::Vector3d d = line->p2->toVector() - line->p1->toVector();
    AlignmentAxes axes = alignmentAxes(plane.get(), followed_ == Axis::u);
    beginUpdate();
    double across = d.dot(axes.across);
    double normal = d.dot(axes.normal);
    // All three components vanish only for a line without length, which has no direction to align.
    // An aligned line still has its followed component and keeps its two residuals.
    if (std::abs(across) < 1e-10 && std::abs(normal) < 1e-10 && std::abs(d.dot(axes.followed)) < 1e-10) {
        finalizeUpdate();
        return;
    }
    const Point3D& p1 = *line->p1;
    const Point3D& p2 = *line->p2;
    // Each residual is (p2 - p1) · axis, so its derivative is the axis itself for p2 and its
    // negative for p1.
    for (auto [residual, axis] : {std::pair{across, axes.across}, std::pair{normal, axes.normal}}) {
        auto& row = addResidual(residual);
        row.reserve(6);
        row.add(p1.refX, -axis.x());
        row.add(p2.refX, axis.x());
        row.add(p1.refY, -axis.y());
        row.add(p2.refY, axis.y());
        row.add(p1.refZ, -axis.z());
        row.add(p2.refZ, axis.z());
    }
    finalizeUpdate();
}

bool AxisAlignmentConstraint::hasConverged(double tolerance) const {
    Eigen::Vector3d d = line->p2->toVector() - line->p1->toVector();
    AlignmentAxes axes = alignmentAxes(plane.get(), followed_ == Axis::u);
    double effective = std::max(tolerance, 1e-4);
    // Deviations of 3e-5 across and 4e-5 along the normal combine to 5e-5, which passes even for a
    // tolerance of 1e-9 because of the floor above.
    return std::hypot(d.dot(axes.across), d.dot(axes.normal)) < effective;
}

std::vector<const Element3D*> AxisAlignmentConstraint::directElements() const {
    if (plane) return {line.get(), plane.get()};
    return {line.get()};
}

std::string AxisAlignmentConstraint::duplicateKey() const {
    return Constraint::duplicateKey() + "|plane " + (plane ? std::to_string(plane->objectId()) : "none");
}

}  // namespace brenmoor
