#pragma once

#include <memory>

#include <Eigen/Core>

#include "Design/Fields/SDFEvaluable.hpp"

namespace brenmoor {

// The three sharp boolean nodes. The children are readable by the meshers and
// the packer, which recognise a node's kind by its type.

// min(a, b). The one culling node: its scalar and gradient paths evaluate the
// child with the nearer box first and skip the other when the value found is
// no greater than the distance to the other's box (children keep the rule
// that outside its box a value is at least the distance to that box).
class SDFUnion final : public SDFEvaluable {
public:
    SDFUnion(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b);

    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    // Both children on all lanes, each lane then choosing as the culling
    // would have.
    SDFValueGradient8 evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const override;
    // Both children on all lanes: no culling.
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    SDFBoundingBox boundingBox() const override { return {unionMin, unionMax}; }
    std::string_view typeName() const override { return "SDFUnion"; }
    static constexpr SDFKind sdfKind = SDFKind::sharpUnion;
    SDFKind kind() const override { return sdfKind; }

    const std::shared_ptr<const SDFEvaluable> a;
    const std::shared_ptr<const SDFEvaluable> b;
    // The children's boxes as they reported them at construction.
    const Eigen::Vector3f aMin, aMax, bMin, bMax;
    const Eigen::Vector3f unionMin, unionMax;

private:
    SDFUnion(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b, const SDFBoundingBox& boxA,
             const SDFBoundingBox& boxB);

    // Evaluates through `eval` (value or value with gradient) with the culling
    // order and skip rule.
    template <class Result, class Eval>
    Result culled(const Eigen::Vector3f& p, Eval eval) const;
};

// a with b removed: max(a, −b).
class SDFDifference final : public SDFEvaluable {
public:
    SDFDifference(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b)
        : a(std::move(a)), b(std::move(b)) {}

    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    SDFValueGradient8 evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    // a's box: removing material never needs a larger one.
    SDFBoundingBox boundingBox() const override { return a->boundingBox(); }
    std::string_view typeName() const override { return "SDFDifference"; }
    static constexpr SDFKind sdfKind = SDFKind::sharpDifference;
    SDFKind kind() const override { return sdfKind; }

    const std::shared_ptr<const SDFEvaluable> a;
    const std::shared_ptr<const SDFEvaluable> b;
};

// max(a, b).
class SDFIntersection final : public SDFEvaluable {
public:
    SDFIntersection(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b)
        : a(std::move(a)), b(std::move(b)) {}

    float evaluate(const Eigen::Vector3f& p) const override;
    SDFValueGradient evaluateWithGradient(const Eigen::Vector3f& p) const override;
    SDFValueGradient8 evaluateWithGradient8(Float8 xs, Float8 ys, Float8 zs) const override;
    Float8 evaluate8(Float8 xs, Float8 ys, Float8 zs) const override;
    // The overlap of the children's boxes; disjoint children give an inverted
    // box, returned as it is.
    SDFBoundingBox boundingBox() const override;
    std::string_view typeName() const override { return "SDFIntersection"; }
    static constexpr SDFKind sdfKind = SDFKind::sharpIntersection;
    SDFKind kind() const override { return sdfKind; }

    const std::shared_ptr<const SDFEvaluable> a;
    const std::shared_ptr<const SDFEvaluable> b;
};

}  // namespace brenmoor
