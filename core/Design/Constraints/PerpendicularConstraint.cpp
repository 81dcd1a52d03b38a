/*
 * Drives the dot product of two line directions to zero through a single residual, while
 * convergence is judged from freshly read directions instead of that residual.
 */
#include "Design/Constraints/PerpendicularConstraint.hpp"

#include <cmath>

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using namespace constraint_geometry;

void PerpendicularConstraint::update() {
    Eigen::Vector3d d1 = direction(*line1);
    Eigen::Vector3d d2 = direction(*line2);
    beginUpdate();
    if (d1.squaredNorm() < 1e-24 || d2.squaredNorm() < 1e-24) {
        finalizeUpdate();
        return;
    }
    // Dividing by s gives the residual the unit of a length: directions (3,0,0) and (4,0,0) yield
    // 12 / 5 = 2.4. The 1e-12 barely shifts s at such sizes.
    double s = std::sqrt(d1.squaredNorm() + d2.squaredNorm() + 1e-12);
    double s3 = s * s * s;
    double c = d1.dot(d2);
    auto& row = addResidual(c / s);
    row.reserve(12);
    for (int k = 0; k < 3; ++k) {
        double g1 = d2[k] / s - c * d1[k] / s3;
        double g2 = d1[k] / s - c * d2[k] / s3;
        addDirectionDerivative(row, *line1, k, g1);
        addDirectionDerivative(row, *line2, k, g2);
    }
    finalizeUpdate();
}

std::vector<VarRef> PerpendicularConstraint::allRefs() const { return twoLineRefs(*line1, *line2); }

// The absolute value makes deviations to either side of the right angle count alike.
double PerpendicularConstraint::effectiveOrthogonalityOffset() const {
    Eigen::Vector3d d1 = direction(*line1);
    Eigen::Vector3d d2 = direction(*line2);
    return effectiveOffset(std::abs(d1.dot(d2)), d1, d2);
}

bool PerpendicularConstraint::hasConverged(double tolerance) const {
    return effectiveOrthogonalityOffset() < positionLimit(tolerance, angularPositionTolerance);
}

}  // namespace brenmoor
