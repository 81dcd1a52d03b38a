#pragma once

#include <memory>
#include <optional>

#include <Eigen/Core>

#include "Design/Fields/SDFEvaluable.hpp"

namespace brenmoor::DualContouring {

enum class AdaptiveBooleanOperation { difference, intersection };

// A sharp difference or intersection at the root of a field one of whose
// operands holds a blend or an offset. Such a seam is sharp while the
// operand's surface is curved, so the adaptive mesher refines the grid where
// the combined surface passes from one operand to the other.
struct AdaptiveBooleanRoot {
    struct SampledValues {
        // Zero where the two arguments of the root's maximum are equal: on
        // the seam between the operands.
        float switchMetric = 0;
        // The first argument of the maximum less the second: its sign says
        // which operand the surface follows, and where it does not vary the
        // operands coincide and there is no seam to follow.
        float switchValue = 0;
        // The magnitude of the operand value nearer to zero.
        float branchMetric = 0;
    };

    AdaptiveBooleanOperation operation = AdaptiveBooleanOperation::difference;
    // The root's first operand (in a difference, the body subtracted from).
    std::shared_ptr<const SDFEvaluable> a;
    // The root's second operand (in a difference, the body subtracted).
    std::shared_ptr<const SDFEvaluable> b;

    SampledValues sampledValues(const Eigen::Vector3f& p) const;

    // Where the operands' boxes overlap with some volume; nothing when they
    // are apart or only touch.
    std::optional<SDFBoundingBox> overlapBounds() const;
};

}  // namespace brenmoor::DualContouring
