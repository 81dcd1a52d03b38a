#pragma once

#include <memory>

#include <Eigen/Core>

#include "Design/Fields/SDFEvaluable.hpp"

namespace brenmoor {

// A child field placed under a rigid, scaling or mirroring transform: the
// field of a transformed body and of each part of a component instance.
// Points are mapped into child space by the inverse transform and the child's
// distances are scaled into world units by the smallest absolute scale factor,
// which keeps the value a lower bound of the true distance under a
// non-uniform scale. The transform is not checked: a singular one gives
// non-finite values and box.
class SDFTransformed final : public SDFEvaluable {
public:
    // transform maps child space to world space; minScale is the smallest
    // absolute scale factor of the transform (1 for rigid maps).
    SDFTransformed(std::shared_ptr<const SDFEvaluable> child, const Eigen::Matrix4d& transform, double minScale);

    float evaluate(const Eigen::Vector3f& p) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    SDFBoundingBox boundingBox() const override { return {bMin, bMax}; }
    std::string_view typeName() const override { return "SDFTransformed"; }
    static constexpr SDFKind sdfKind = SDFKind::transformed;
    SDFKind kind() const override { return sdfKind; }

    const std::shared_ptr<const SDFEvaluable> child;
    // World to child space, inverted in double precision.
    const Eigen::Matrix4f inv;
    const float scaleCorrection;
    // The axis-aligned box of the transformed child box.
    const Eigen::Vector3f bMin;
    const Eigen::Vector3f bMax;

private:
    SDFTransformed(std::shared_ptr<const SDFEvaluable> child, const Eigen::Matrix4d& transform, double minScale,
                   const SDFBoundingBox& box);
};

}  // namespace brenmoor
