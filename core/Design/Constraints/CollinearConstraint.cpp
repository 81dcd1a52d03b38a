/*
 * Measures how far two lines are from being collinear and gives the solver exact derivatives:
 * update() fills three direction residuals, then three offset residuals, each with its row, and
 * finalizeUpdate() sums their squares into the error.
 */
#include "Design/Constraints/CollinearConstraint.hpp"

#include <Eigen/Geometry>
#include <cmath>

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using namespace constraint_geometry;

void CollinearConstraint::update() {
    Eigen::Vector3d a1 = line1->p1->toVector();
    Eigen::Vector3d d1 = line1->p2->toVector() - a1;
    Eigen::Vector3d a2 = line2->p1->toVector();
    Eigen::Vector3d d2 = line2->p2->toVector() - a2;
    Eigen::Vector3d w = a2 - a1;
    beginUpdate();
    // Both groups divide by lengths, so a line of length 1e-12 or less ends the update early with
    // no residuals and an error of 0.
    if (d1.squaredNorm() <= 1e-24 || d2.squaredNorm() <= 1e-24) {
        finalizeUpdate();
        return;
    }
    double l1 = d1.norm(), l2 = d2.norm();
    double p = l1 * l2;
    double l1Cubed = l1 * l1 * l1;
    Eigen::Vector3d c = d1.cross(d2);
    Eigen::Vector3d m = d1.cross(w);

    for (int i = 0; i < 3; ++i) {
        auto& row = addResidual(c[i] / p);
        row.reserve(12);
        for (int k = 0; k < 3; ++k) {
            Eigen::Vector3d e = Eigen::Vector3d::Unit(k);
            // Quotient rule on c[i] / p: p changes with d1[k] at the rate l2 * d1[k] / l1.
            double g1 = e.cross(d2)[i] / p - c[i] * (l2 * d1[k] / l1) / (p * p);
            double g2 = d1.cross(e)[i] / p - c[i] * (l1 * d2[k] / l2) / (p * p);
            addDirectionDerivative(row, *line1, k, g1);
            addDirectionDerivative(row, *line2, k, g2);
        }
    }
    for (int i = 0; i < 3; ++i) {
        // With d1 = (2, 0, 0) and w = (5, 3, 0), m is (0, 0, 6), and 6 / 2 gives the distance 3.
        auto& row = addResidual(m[i] / l1);
        row.reserve(9);
        for (int k = 0; k < 3; ++k) {
            Eigen::Vector3d e = Eigen::Vector3d::Unit(k);
            double h1 = e.cross(w)[i] / l1 - m[i] * d1[k] / l1Cubed;
            double hw = d1.cross(e)[i] / l1;
            // Moving line1's start changes both d1 and w by the opposite amount, hence both terms
            // with a minus.
            row.add(ref(*line1->p1, k), -h1 - hw);
            row.add(ref(*line1->p2, k), h1);
            row.add(ref(*line2->p1, k), hw);
        }
    }
    finalizeUpdate();
}

std::vector<VarRef> CollinearConstraint::allRefs() const { return twoLineRefs(*line1, *line2); }

}  // namespace brenmoor
