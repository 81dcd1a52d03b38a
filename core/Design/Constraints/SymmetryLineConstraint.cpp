/*
 * Works out three residuals, the coordinates of p1's image about the line minus p2, with
 * derivatives for both points and both ends of the line.
 */
#include "Design/Constraints/SymmetryLineConstraint.hpp"

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using constraint_geometry::ref;

void SymmetryLineConstraint::update() {
    Eigen::Vector3d x1 = p1->toVector();
    Eigen::Vector3d x2 = p2->toVector();
    Eigen::Vector3d a = symmetryLine->p1->toVector();
    Eigen::Vector3d d = symmetryLine->p2->toVector() - a;
    double l2 = d.squaredNorm();
    beginUpdate();
    // Ends that coincide define no axis, and l2 is a divisor below, so the update ends with no
    // residuals.
    if (l2 <= 1e-24) {
        finalizeUpdate();
        return;
    }
    Eigen::Vector3d w = x1 - a;
    double s = d.dot(w);
    // For a line from the origin to (2, 0, 0) and p1 at (1, 3, 0), s is 2 and t is 0.5, so the
    // foot is (1, 0, 0) and the image (1, -3, 0).
    double t = s / l2;
    double l4 = l2 * l2;
    for (int i = 0; i < 3; ++i) {
        // the mirror image of p1 minus p2
        auto& row = addResidual(2 * a[i] + 2 * t * d[i] - x1[i] - x2[i]);
        row.reserve(12);
        for (int j = 0; j < 3; ++j) {
            double delta = i == j ? 1.0 : 0.0;
            row.add(ref(*p1, j), 2 * d[i] * d[j] / l2 - delta);
            row.add(ref(*p2, j), -delta);
            // Moving this end shifts a, d and w together, hence more terms than for the other end.
            row.add(
                ref(*symmetryLine->p1, j), 2 * d[i] * (2 * s * d[j] - l2 * (d[j] + w[j])) / l4 + 2 * (1 - t) * delta);
            row.add(ref(*symmetryLine->p2, j), 2 * d[i] * (l2 * w[j] - 2 * s * d[j]) / l4 + 2 * t * delta);
        }
    }
    finalizeUpdate();
}

std::vector<VarRef> SymmetryLineConstraint::allRefs() const {
    std::vector<VarRef> refs{p1->refX, p1->refY, p1->refZ, p2->refX, p2->refY, p2->refZ};
    auto lineRefs = symmetryLine->allRefs();
    refs.insert(refs.end(), lineRefs.begin(), lineRefs.end());
    return refs;
}

}  // namespace brenmoor
