/*
 * Builds 4×4 matrices for turning and shifting; the turn's axis is the cross product of the two
 * directions, or comes from anyPerpendicular when they are opposite and that product vanishes.
 */
#include "Commands/MateRotation.hpp"

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "Design/Bodies/BodyTransformSpec.hpp"

namespace brenmoor::MateRotation {

Eigen::Matrix4d rotationAligning(const Eigen::Vector3d& a, const Eigen::Vector3d& b) {
    const Eigen::Vector3d unitA = a.normalized();
    const Eigen::Vector3d unitB = b.normalized();
    // Rounding can push the dot product just past ±1, where acos returns NaN.
    const double c = std::clamp(unitA.dot(unitB), -1.0, 1.0);
    if (c > 1 - 1e-12) return Eigen::Matrix4d::Identity();
    if (c >= -(1 - 1e-9)) {
        const double degrees = std::acos(c) * 180 / std::numbers::pi;
        return BodyTransformSpec::rotationMatrix(unitA.cross(unitB).normalized(), degrees, Eigen::Vector3d::Zero());
    }
    // Opposite directions: any axis across them turns one onto the other.
    return BodyTransformSpec::rotationMatrix(anyPerpendicular(unitA).normalized(), 180, Eigen::Vector3d::Zero());
}

Eigen::Vector3d anyPerpendicular(const Eigen::Vector3d& v) {
    const Eigen::Vector3d size = v.cwiseAbs();
    Eigen::Vector3d axis = Eigen::Vector3d::UnitZ();
    // The axis of the smallest component is never parallel to a nonzero v, so the product cannot
    // vanish; ties prefer x, then y: (0, 0, 5) takes x and gives (0, 5, 0).
    if (size.x() <= size.y() && size.x() <= size.z()) {
        axis = Eigen::Vector3d::UnitX();
    } else if (size.y() <= size.z()) {
        axis = Eigen::Vector3d::UnitY();
    }
    return v.cross(axis);
}

Eigen::Matrix4d translationMatrix(const Eigen::Vector3d& v) {
    Eigen::Matrix4d matrix = Eigen::Matrix4d::Identity();
    matrix.col(3).head<3>() = v;
    return matrix;
}

}  // namespace brenmoor::MateRotation
