#pragma once

#include <memory>

#include "Design/Fields/SDFEvaluable.hpp"

namespace brenmoor {

// Moves the surface of a field outward by `offset` (inward when negative):
// the field of an offset body.
class SDFOffset final : public SDFEvaluable {
public:
    SDFOffset(std::shared_ptr<const SDFEvaluable> inner, float offset) : inner(std::move(inner)), offset(offset) {}

    float evaluate(const Eigen::Vector3f& p) const override { return inner->evaluate(p) - offset; }
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override {
        return inner->evaluate8(xs, ys, zs) - Float8(offset);
    }
    // Grown by |offset| whatever its sign, so an inward offset keeps a box
    // that still encloses the solid.
    SDFBoundingBox boundingBox() const override;
    std::string_view typeName() const override { return "SDFOffset"; }
    static constexpr SDFKind sdfKind = SDFKind::offset;
    SDFKind kind() const override { return sdfKind; }

    const std::shared_ptr<const SDFEvaluable> inner;
    const float offset;
};

}  // namespace brenmoor
