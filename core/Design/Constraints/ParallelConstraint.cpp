/*
 * Turns the cross product of two line directions into three residuals with their derivatives, and
 * judges convergence separately, from the lines' directions rather than from the stored residuals.
 */
#include "Design/Constraints/ParallelConstraint.hpp"

#include <Eigen/Geometry>
#include <cmath>

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using namespace constraint_geometry;

void ParallelConstraint::update() {
    Eigen::Vector3d d1 = direction(*line1);
    Eigen::Vector3d d2 = direction(*line2);
    beginUpdate();
    // A line of almost no length has no direction to compare, so the update ends without
    // residuals.
    if (d1.squaredNorm() < 1e-24 || d2.squaredNorm() < 1e-24) {
        finalizeUpdate();
        return;
    }
    double s = std::sqrt(d1.squaredNorm() + d2.squaredNorm() + 1e-12);
    double s3 = s * s * s;
    Eigen::Vector3d c = d1.cross(d2);
    for (int i = 0; i < 3; ++i) {
        auto& row = addResidual(c[i] / s);
        row.reserve(12);
        for (int k = 0; k < 3; ++k) {
            Eigen::Vector3d e = Eigen::Vector3d::Unit(k);
            // Quotient rule on c / s: s depends on both directions, hence the second term.
            // Directions (3,0,0) and (0,4,0) give c = (0,0,12), s ≈ 5 and a third residual of 2.4.
            double g1 = e.cross(d2)[i] / s - c[i] * d1[k] / s3;
            double g2 = d1.cross(e)[i] / s - c[i] * d2[k] / s3;
            addDirectionDerivative(row, *line1, k, g1);
            addDirectionDerivative(row, *line2, k, g2);
        }
    }
    finalizeUpdate();
}

std::vector<VarRef> ParallelConstraint::allRefs() const { return twoLineRefs(*line1, *line2); }

double ParallelConstraint::effectiveParallelOffset() const {
    Eigen::Vector3d d1 = direction(*line1);
    Eigen::Vector3d d2 = direction(*line2);
    return effectiveOffset(d1.cross(d2).norm(), d1, d2);
}

bool ParallelConstraint::hasConverged(double tolerance) const {
    return effectiveParallelOffset() < positionLimit(tolerance, angularPositionTolerance);
}

}  // namespace brenmoor
