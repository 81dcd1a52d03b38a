#pragma once

#include <Eigen/Core>

namespace brenmoor::MateRotation {

// The rotation about the origin that turns direction a onto direction b
// (neither zero): the identity for equal directions, a half turn about a
// perpendicular axis for opposite ones.
Eigen::Matrix4d rotationAligning(const Eigen::Vector3d& a, const Eigen::Vector3d& b);

// v × the coordinate axis along which v is shortest; not normalized.
Eigen::Vector3d anyPerpendicular(const Eigen::Vector3d& v);

// The identity with (v, 1) as its last column.
Eigen::Matrix4d translationMatrix(const Eigen::Vector3d& v);

}  // namespace brenmoor::MateRotation
