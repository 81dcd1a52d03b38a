/*
 * Compares two sums of focal distances, the free point's and the defining point's, in one residual
 * whose derivatives reach all four points.
 */
#include "Design/Constraints/PointOnEllipseConstraint.hpp"

#include <algorithm>

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using constraint_geometry::ref;

void PointOnEllipseConstraint::update() {
    Eigen::Vector3d p = point->toVector();
    Eigen::Vector3d f1 = ellipse->focus1->toVector();
    Eigen::Vector3d f2 = ellipse->focus2->toVector();
    Eigen::Vector3d q = ellipse->point->toVector();
    Eigen::Vector3d u1 = p - f1, u2 = p - f2, t1 = q - f1, t2 = q - f2;
    double r1 = u1.norm(), r2 = u2.norm(), s1 = t1.norm(), s2 = t2.norm();
    beginUpdate();
    // Foci at (-3,0,0) and (3,0,0) with a defining point (5,0,0) give the sum 8 + 2 = 10. A point
    // at (0,4,0) has 5 + 5 and residual 0; one at the origin has 3 + 3 and residual -4.
    auto& row = addResidual((r1 + r2) - (s1 + s2));
    row.reserve(12);
    // Floored lengths keep a point on a focus finite; its unit vector is then 0.
    double fr1 = std::max(r1, 1e-12), fr2 = std::max(r2, 1e-12);
    double fs1 = std::max(s1, 1e-12), fs2 = std::max(s2, 1e-12);
    for (int k = 0; k < 3; ++k) row.add(ref(*point, k), u1[k] / fr1 + u2[k] / fr2);
    // Each focus appears in both sums, so it gets one term from either, with opposite signs.
    for (int k = 0; k < 3; ++k) row.add(ref(*ellipse->focus1, k), t1[k] / fs1 - u1[k] / fr1);
    for (int k = 0; k < 3; ++k) row.add(ref(*ellipse->focus2, k), t2[k] / fs2 - u2[k] / fr2);
    for (int k = 0; k < 3; ++k) row.add(ref(*ellipse->point, k), -t1[k] / fs1 - t2[k] / fs2);
    finalizeUpdate();
}

std::vector<VarRef> PointOnEllipseConstraint::allRefs() const {
    auto refs = ellipse->allRefs();
    refs.insert(refs.end(), {point->refX, point->refY, point->refZ});
    return refs;
}

}  // namespace brenmoor
