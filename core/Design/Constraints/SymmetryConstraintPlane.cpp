/*
 * Works out three residuals, the coordinates of point1 minus the reflection of point2, with
 * derivatives for both points, the plane's origin and its normal.
 */
#include "Design/Constraints/SymmetryConstraintPlane.hpp"

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using constraint_geometry::ref;

void SymmetryConstraintPlane::update() {
    Eigen::Vector3d p1 = point1->toVector();
    Eigen::Vector3d p2 = point2->toVector();
    Eigen::Vector3d o = plane->origin->toVector();
    Eigen::Vector3d n = plane->normal->toVector();
    double n2 = n.squaredNorm();
    beginUpdate();
    // A normal of no length gives no mirror plane and would divide by zero, so the update ends
    // with no residuals.
    if (n2 <= 1e-24) {
        finalizeUpdate();
        return;
    }
    Eigen::Vector3d w = p2 - o;
    double dd = w.dot(n);
    // With normal (0, 0, 2), origin 0 and point2 at height 3, dd is 6, n2 is 4 and t is 3, so the
    // image lies at 3 - 3 * 2 = -3.
    double t = 2 * dd / n2;
    double n4 = n2 * n2;
    for (int i = 0; i < 3; ++i) {
        // point1 minus the mirror image of point2
        auto& row = addResidual(p1[i] - p2[i] + t * n[i]);
        row.reserve(12);
        for (int j = 0; j < 3; ++j) {
            double delta = i == j ? 1.0 : 0.0;
            row.add(ref(*point1, j), delta);
            row.add(ref(*point2, j), 2 * n[i] * n[j] / n2 - delta);
            row.add(ref(*plane->origin, j), -2 * n[i] * n[j] / n2);
            // The normal acts twice: through t, by the quotient rule, and directly as the factor
            // n[i].
            row.add(ref(*plane->normal, j), 2 * n[i] * (n2 * w[j] - 2 * dd * n[j]) / n4 + t * delta);
        }
    }
    finalizeUpdate();
}

std::vector<VarRef> SymmetryConstraintPlane::allRefs() const {
    return {point1->refX,        point1->refY,        point1->refZ,        point2->refX,
            point2->refY,        point2->refZ,        plane->origin->refX, plane->origin->refY,
            plane->origin->refZ, plane->normal->refX, plane->normal->refY, plane->normal->refZ};
}

}  // namespace brenmoor
