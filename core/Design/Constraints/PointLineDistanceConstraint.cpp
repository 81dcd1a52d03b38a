/*
 * Compares a point's distance from a line with a target read from a design variable. The distance
 * comes from the squared cross product, so there is one residual without a side. The variable
 * takes part in the row like the coordinates, which lets it be solved for as well.
 */
#include "Design/Constraints/PointLineDistanceConstraint.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>

#include "Design/Constraints/ConstraintGeometry.hpp"
#include "Design/Constraints/ConstraintValueBinding.hpp"
#include "Design/Design.hpp"

namespace brenmoor {

using namespace constraint_geometry;

void PointLineDistanceConstraint::update() {
    Eigen::Vector3d a = line->p1->toVector();
    Eigen::Vector3d d = line->p2->toVector() - a;
    Eigen::Vector3d w = point->toVector() - a;
    double target = value(refDistance_);
    double l2 = d.squaredNorm();
    beginUpdate();
    if (l2 <= 1e-24) {
        finalizeUpdate();
        return;
    }
    Eigen::Vector3d c = d.cross(w);
    double c2 = c.squaredNorm();
    double dist = std::sqrt(std::max(c2 / l2, 0.0));
    // A = (0,0,0), B = (2,0,0), P = (5,3,0) give c2 = 36, l2 = 4 and dist 3; a target of 2 leaves
    // a residual of 1.
    auto& row = addResidual(dist - target);
    row.reserve(10);
    // dist = √q with q = |c|²/L²; the floor keeps a point on the line finite.
    double s = std::max(dist, 1e-12);
    double l4 = l2 * l2;
    double dqdB[3], dqdP[3];
    for (int k = 0; k < 3; ++k) {
        Eigen::Vector3d e = Eigen::Vector3d::Unit(k);
        dqdB[k] = 2 * c.dot(e.cross(w)) / l2 - c2 * 2 * d[k] / l4;
        dqdP[k] = 2 * c.dot(d.cross(e)) / l2;
    }
    // Shifting all three points together leaves the distance unchanged, so A's derivative is minus
    // the sum of the other two. Adding matters here: a point that is also an end of the line
    // collects both contributions.
    for (int k = 0; k < 3; ++k) row.add(ref(*line->p1, k), -(dqdB[k] + dqdP[k]) / (2 * s));
    for (int k = 0; k < 3; ++k) row.add(ref(*line->p2, k), dqdB[k] / (2 * s));
    for (int k = 0; k < 3; ++k) row.add(ref(*point, k), dqdP[k] / (2 * s));
    row.set(refDistance_, -1);
    finalizeUpdate();
}

std::vector<VarRef> PointLineDistanceConstraint::allRefs() const {
    std::vector<VarRef> refs{point->refX, point->refY, point->refZ};
    auto lineRefs = line->allRefs();
    refs.insert(refs.end(), lineRefs.begin(), lineRefs.end());
    refs.push_back(refDistance_);
    return refs;
}

void PointLineDistanceConstraint::rebindDistance(VarRef ref) {
    ConstraintValueBinding::rebind(*this, refDistance_, ref);
}

}  // namespace brenmoor
