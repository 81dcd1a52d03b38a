/*
 * Reads both centres and writes their difference as three linear residuals, one per axis, so the
 * Jacobian entries stay 1 and -1 wherever the circles are.
 */
#include "Design/Constraints/ConcentricConstraint.hpp"

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using constraint_geometry::ref;

void ConcentricConstraint::update() {
    const Point3D& c1 = *circle1->sphere->center;
    const Point3D& c2 = *circle2->sphere->center;
    Eigen::Vector3d delta = c1.toVector() - c2.toVector();
    beginUpdate();
    for (int k = 0; k < 3; ++k) {
        auto& row = addResidual(delta[k]);
        row.add(ref(c1, k), 1);
        row.add(ref(c2, k), -1);
    }
    finalizeUpdate();
}

// The inherited duplicateKey() lists these in order, so swapping the circles gives a different
// key.
std::vector<VarRef> ConcentricConstraint::allRefs() const {
    const Point3D& c1 = *circle1->sphere->center;
    const Point3D& c2 = *circle2->sphere->center;
    return {c1.refX, c1.refY, c1.refZ, c2.refX, c2.refY, c2.refZ};
}

}  // namespace brenmoor
