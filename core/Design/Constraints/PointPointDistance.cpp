/*
 * Gives the solver one residual, the gap between two points minus the target distance, with its
 * derivatives, and lets the target be bound to another variable.
 */
#include "Design/Constraints/PointPointDistance.hpp"

#include <cmath>

#include "Design/Constraints/ConstraintValueBinding.hpp"
#include "Design/Design.hpp"

namespace brenmoor {

void PointPointDistance::update() {
    Eigen::Vector3d d = p0->toVector() - p1->toVector();
    double dist = d.norm();
    double target = value(refDist);
    beginUpdate();
    auto& row = addResidual(dist - target);
    row.reserve(7);
    // The derivative of a distance is the unit vector between the points: p0 at (3, 4, 0) and p1
    // at the origin give 0.6, 0.8, 0 for p0 and the negatives for p1.
    if (dist >= 1e-12) {
        row.set(p0->refX, d.x() / dist);
        row.set(p0->refY, d.y() / dist);
        row.set(p0->refZ, d.z() / dist);
        row.set(p1->refX, -d.x() / dist);
        row.set(p1->refY, -d.y() / dist);
        row.set(p1->refZ, -d.z() / dist);
    } else {
        // Coinciding points have no direction: a small fixed push on every axis.
        row.set(p0->refX, 1e-6);
        row.set(p0->refY, 1e-6);
        row.set(p0->refZ, 1e-6);
        row.set(p1->refX, -1e-6);
        row.set(p1->refY, -1e-6);
        row.set(p1->refZ, -1e-6);
    }
    row.set(refDist, -1);
    finalizeUpdate();
}

void PointPointDistance::rebindDistance(VarRef ref) { ConstraintValueBinding::rebind(*this, refDist, ref); }

}  // namespace brenmoor
