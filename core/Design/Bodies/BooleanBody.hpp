#pragma once

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/CSGOperation.hpp"

namespace brenmoor {

// The union, difference or intersection of other bodies, named by their
// script names; its field is composed from theirs.
class BooleanBody : public Body {
public:
    static std::shared_ptr<BooleanBody> create(Uuid id, std::string name, CSGOperation operation,
                                               std::vector<std::string> inputBodyNames) {
        return std::shared_ptr<BooleanBody>(new BooleanBody(id, std::move(name), operation, std::move(inputBodyNames)));
    }

    std::string kindLabel() const override { return "Boolean (" + rawValue(operation) + ")"; }
    static constexpr BodyKind bodyKind = BodyKind::boolean;
    BodyKind kind() const override { return bodyKind; }

    // Replaces the field with the combination of the inputs' fields (given in
    // the order of inputBodyNames) under this body's operation and blend.
    // Fewer than two inputs leave no field: one input is not passed through.
    // Sharp unions and intersections pair their operands into a balanced
    // tree; differences and blended seams fold from the left.
    void composeSDF(const std::vector<std::shared_ptr<const SDFEvaluable>>& inputs);

    CSGOperation operation;
    // In operand order: the first is the minuend of a difference.
    std::vector<std::string> inputBodyNames;
    BlendMode blendMode = BlendMode::sharp;
    float blendRadius = 0;

protected:
    // Pairs neighbours level by level, carrying an odd last item up: depth
    // ⌈log2 n⌉. Requires at least one item.
    static std::shared_ptr<const SDFEvaluable> balancedCombine(std::vector<std::shared_ptr<const SDFEvaluable>> items,
                                                               CSGOperation operation, BlendMode blendMode,
                                                               float radius);

    BooleanBody(Uuid id, std::string name, CSGOperation op, std::vector<std::string> inputs)
        : Body(id, std::move(name)), operation(op), inputBodyNames(std::move(inputs)) {}
};

}  // namespace brenmoor
