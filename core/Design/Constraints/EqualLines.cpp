/*
 * Drives the difference of two line lengths to zero, so lengths 5 and 3 leave a residual of 2.
 */
#include "Design/Constraints/EqualLines.hpp"

#include <algorithm>

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using namespace constraint_geometry;

void EqualLines::update() {
    Eigen::Vector3d d1 = direction(*line1);
    Eigen::Vector3d d2 = direction(*line2);
    double l1 = d1.norm(), l2 = d2.norm();
    double f1 = std::max(l1, 1e-12), f2 = std::max(l2, 1e-12);
    beginUpdate();
    auto& row = addResidual(l1 - l2);
    row.reserve(12);
    // Moving an end along the line's unit direction changes its length one for one; line2's signs
    // are reversed because its length is subtracted.
    for (int k = 0; k < 3; ++k) row.add(ref(*line1->p1, k), -d1[k] / f1);
    for (int k = 0; k < 3; ++k) row.add(ref(*line1->p2, k), d1[k] / f1);
    for (int k = 0; k < 3; ++k) row.add(ref(*line2->p1, k), d2[k] / f2);
    for (int k = 0; k < 3; ++k) row.add(ref(*line2->p2, k), -d2[k] / f2);
    finalizeUpdate();
}

std::vector<VarRef> EqualLines::allRefs() const { return twoLineRefs(*line1, *line2); }

}  // namespace brenmoor
