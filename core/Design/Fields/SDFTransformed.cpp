/*
 * Places a child field in the world through a matrix. The constructor does the costly work once,
 * inverting the transform and boxing the child's mapped corners. A query then needs one affine map
 * into child space, one child query and one multiplication, for a single point or for eight
 * together.
 */
#include "Design/Fields/SDFTransformed.hpp"

#include <cmath>
#include <limits>

#include <Eigen/LU>

#include "Design/Fields/SDFPrimitives.hpp"

namespace brenmoor {

namespace {

// The axis-aligned box of the eight transformed corners of `box`; NaN
// coordinates are ignored.
SDFBoundingBox transformedBox(const SDFBoundingBox& box, const Eigen::Matrix4f& m) {
    // Starts inverted, so the first finite corner sets both bounds; an axis with only NaN
    // coordinates stays inverted.
    constexpr float greatest = std::numeric_limits<float>::max();
    SDFBoundingBox result{Eigen::Vector3f::Constant(greatest), Eigen::Vector3f::Constant(-greatest)};
    for (int corner = 0; corner < 8; ++corner) {
        // Each bit of corner picks max over min on one axis: corner 5 takes max x, min y, max z.
        const float x = (corner & 1) ? box.max.x() : box.min.x();
        const float y = (corner & 2) ? box.max.y() : box.min.y();
        const float z = (corner & 4) ? box.max.z() : box.min.z();
        const Eigen::Vector3f q =
            m.col(0).head<3>() * x + m.col(1).head<3>() * y + m.col(2).head<3>() * z + m.col(3).head<3>();
        for (int axis = 0; axis < 3; ++axis) {
            result.min[axis] = std::fmin(result.min[axis], q[axis]);
            result.max[axis] = std::fmax(result.max[axis], q[axis]);
        }
    }
    return result;
}

}  // namespace

// The child is copied, not moved, because the box argument reads it too and argument order is
// unspecified.
SDFTransformed::SDFTransformed(std::shared_ptr<const SDFEvaluable> child, const Eigen::Matrix4d& transform,
                               double minScale)
    : SDFTransformed(child, transform, minScale, transformedBox(child->boundingBox(), toFloat4x4(transform))) {}

SDFTransformed::SDFTransformed(std::shared_ptr<const SDFEvaluable> childField, const Eigen::Matrix4d& transform,
                               double minScale, const SDFBoundingBox& box)
    : child(std::move(childField)), inv(toFloat4x4(transform.inverse())), scaleCorrection(static_cast<float>(minScale)),
      bMin(box.min), bMax(box.max) {}

float SDFTransformed::evaluate(const Eigen::Vector3f& p) const {
    const Eigen::Vector3f q = inv.col(0).head<3>() * p.x() + inv.col(1).head<3>() * p.y() +
                              inv.col(2).head<3>() * p.z() + inv.col(3).head<3>();
    // With a scaleCorrection of 0.5, a child distance of 4 becomes 2.
    return child->evaluate(q) * scaleCorrection;
}

Float8 SDFTransformed::evaluate8(Float8 xs, Float8 ys, Float8 zs) const {
    const auto row = [&](int r) {
        return Float8(inv(r, 0)) * xs + Float8(inv(r, 1)) * ys + Float8(inv(r, 2)) * zs + Float8(inv(r, 3));
    };
    return child->evaluate8(row(0), row(1), row(2)) * Float8(scaleCorrection);
}

}  // namespace brenmoor
