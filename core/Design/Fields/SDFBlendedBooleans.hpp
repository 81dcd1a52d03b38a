#pragma once

#include <memory>

#include "Design/Fields/SDFEvaluable.hpp"

namespace brenmoor {

// The six blended boolean nodes: a rounded blend or a 45-degree chamfer of
// size k along the seam of two fields. k is applied as given (zero and
// negative values included). No blended node culls, and their gradients
// blend the children's gradients with the value's weights and are always
// normalised. The children and k are readable by the meshers and the packer.
class SDFBlendedBoolean : public SDFEvaluable {
public:
    // First operand; for the differences, the body kept.
    const std::shared_ptr<const SDFEvaluable> a;
    // Second operand; for the differences, the body removed.
    const std::shared_ptr<const SDFEvaluable> b;
    // The blend radius or chamfer size in model units.
    const float k;

protected:
    SDFBlendedBoolean(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b, float k)
        : a(std::move(a)), b(std::move(b)), k(k) {}
};

class SDFSmoothUnion final : public SDFBlendedBoolean {
public:
    SDFSmoothUnion(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b, float k)
        : SDFBlendedBoolean(std::move(a), std::move(b), k), aBoundsCheaply(this->a && this->a->boundsCheaply()),
          bBoundsCheaply(this->b && this->b->boundsCheaply()) {}
    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    SDFValueGradient8 evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    // The children's joint box grown by k/2, the most the blend adds.
    SDFBoundingBox boundingBox() const override;
    std::string_view typeName() const override { return "SDFSmoothUnion"; }
    static constexpr SDFKind sdfKind = SDFKind::smoothUnion;
    SDFKind kind() const override { return sdfKind; }

    // Whether each operand bounds its value cheaply, asked once: every
    // evaluation reads them.
    const bool aBoundsCheaply, bBoundsCheaply;
};

class SDFSmoothDifference final : public SDFBlendedBoolean {
public:
    SDFSmoothDifference(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b, float k)
        : SDFBlendedBoolean(std::move(a), std::move(b), k) {}
    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    // a's box grown by k.
    SDFBoundingBox boundingBox() const override;
    std::string_view typeName() const override { return "SDFSmoothDifference"; }
    static constexpr SDFKind sdfKind = SDFKind::smoothDifference;
    SDFKind kind() const override { return sdfKind; }
};

class SDFSmoothIntersection final : public SDFBlendedBoolean {
public:
    SDFSmoothIntersection(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b, float k)
        : SDFBlendedBoolean(std::move(a), std::move(b), k) {}
    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    // The overlap of the children's boxes grown by k, not tested for emptiness.
    SDFBoundingBox boundingBox() const override;
    std::string_view typeName() const override { return "SDFSmoothIntersection"; }
    static constexpr SDFKind sdfKind = SDFKind::smoothIntersection;
    SDFKind kind() const override { return sdfKind; }
};

class SDFChamferUnion final : public SDFBlendedBoolean {
public:
    SDFChamferUnion(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b, float k)
        : SDFBlendedBoolean(std::move(a), std::move(b), k) {}
    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    // The children's joint box grown by k.
    SDFBoundingBox boundingBox() const override;
    std::string_view typeName() const override { return "SDFChamferUnion"; }
    static constexpr SDFKind sdfKind = SDFKind::chamferUnion;
    SDFKind kind() const override { return sdfKind; }
};

class SDFChamferDifference final : public SDFBlendedBoolean {
public:
    SDFChamferDifference(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b, float k)
        : SDFBlendedBoolean(std::move(a), std::move(b), k) {}
    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    // a's box grown by k.
    SDFBoundingBox boundingBox() const override;
    std::string_view typeName() const override { return "SDFChamferDifference"; }
    static constexpr SDFKind sdfKind = SDFKind::chamferDifference;
    SDFKind kind() const override { return sdfKind; }
};

class SDFChamferIntersection final : public SDFBlendedBoolean {
public:
    SDFChamferIntersection(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b, float k)
        : SDFBlendedBoolean(std::move(a), std::move(b), k) {}
    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    // The overlap of the children's boxes grown by k, not tested for emptiness.
    SDFBoundingBox boundingBox() const override;
    std::string_view typeName() const override { return "SDFChamferIntersection"; }
    static constexpr SDFKind sdfKind = SDFKind::chamferIntersection;
    SDFKind kind() const override { return sdfKind; }
};

}  // namespace brenmoor
