/*
 * Measures how far a point lies off a line as a vector of three residuals, and reports the point
 * in sketch coordinates once that error is small enough.
 */
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"

#include <Eigen/Geometry>
#include <cmath>

#include "Design/Constraints/ConstraintGeometry.hpp"
#include "Design/Elements/Plane3D.hpp"

namespace brenmoor {

using namespace constraint_geometry;

void PointLineCoincidentConstraint::update() {
    Eigen::Vector3d a = line->p1->toVector();
    Eigen::Vector3d d = line->p2->toVector() - a;
    Eigen::Vector3d w = point->toVector() - a;
    double l2 = d.squaredNorm();
    beginUpdate();
    if (l2 <= 1e-24) {
        finalizeUpdate();
        return;
    }
    double l = std::sqrt(l2);
    Eigen::Vector3d c = d.cross(w);
    // The three rows are created first because the loop below fills them by index. With A =
    // (0,0,0), B = (2,0,0) and P = (5,3,0), c is (0,0,6) and the third residual 3, although P lies
    // beyond B.
    for (int i = 0; i < 3; ++i) addResidual(c[i] / l).reserve(9);
    // Entries are written, not added: where the point is one of the line's own
    // end points, the later entry stands.
    for (int k = 0; k < 3; ++k) {
        Eigen::Vector3d e = Eigen::Vector3d::Unit(k);
        // A is subtracted in both d and w, so moving it changes both factors of the cross product.
        Eigen::Vector3d dcdA = -(e.cross(w) + d.cross(e));
        Eigen::Vector3d dcdB = e.cross(w);
        Eigen::Vector3d dcdP = d.cross(e);
        // Moving A or B also changes l, which brings in the c[i] * d[k] term with opposite signs;
        // moving the point leaves l alone.
        for (int i = 0; i < 3; ++i) row(i).set(ref(*line->p1, k), (l * dcdA[i] + c[i] * d[k] / l) / l2);
        for (int i = 0; i < 3; ++i) row(i).set(ref(*line->p2, k), (l * dcdB[i] - c[i] * d[k] / l) / l2);
        for (int i = 0; i < 3; ++i) row(i).set(ref(*point, k), dcdP[i] / l);
    }
    finalizeUpdate();
}

std::vector<VarRef> PointLineCoincidentConstraint::allRefs() const {
    auto refs = line->allRefs();
    refs.insert(refs.end(), {point->refX, point->refY, point->refZ});
    return refs;
}

std::optional<ConstraintIntersectionPoint> PointLineCoincidentConstraint::intersectionPoint(const Plane3D& plane) const {
    // The negated comparison also turns away a NaN error.
    if (!(error() < 1e-6)) return std::nullopt;
    Eigen::Vector2d local = plane.localFrame().toSketch(point->toVector());
    return ConstraintIntersectionPoint{{local.x(), local.y()}, {point, line}, "coincident"};
}

}  // namespace brenmoor
