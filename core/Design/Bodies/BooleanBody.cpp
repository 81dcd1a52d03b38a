/*
 * Builds a boolean's field by combining its inputs two at a time, as a chain from the left or as a
 * shallower balanced tree.
 */
#include "Design/Bodies/BooleanBody.hpp"

#include "Design/Fields/SDFCombiner.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

void BooleanBody::composeSDF(const std::vector<std::shared_ptr<const SDFEvaluable>>& inputs) {
    if (inputs.size() < 2) {
        setSdf(nullptr);
        return;
    }
    // The tree regroups the operands, which a union or intersection allows. A difference does not:
    // (a - b) - c is not a - (b - c).
    const bool balanced = blendMode == BlendMode::sharp && operation != CSGOperation::difference;
    if (balanced) {
        setSdf(balancedCombine(inputs, operation, blendMode, blendRadius));
        return;
    }
    auto acc = inputs.front();
    for (std::size_t i = 1; i < inputs.size(); ++i) {
        acc = SDFCombiner::combine(operation, std::move(acc), inputs[i], blendMode, blendRadius);
    }
    setSdf(std::move(acc));
}

std::shared_ptr<const SDFEvaluable> BooleanBody::balancedCombine(std::vector<std::shared_ptr<const SDFEvaluable>> items,
                                                                 CSGOperation operation, BlendMode blendMode,
                                                                 float radius) {
    BRENMOOR_CHECK(!items.empty(), "balancedCombine needs at least one field");
    // Five fields become three, then two, then one: three levels, where a chain would nest four
    // deep. Neighbours are paired in place, so the operand order is kept.
    while (items.size() > 1) {
        std::vector<std::shared_ptr<const SDFEvaluable>> next;
        next.reserve((items.size() + 1) / 2);
        for (std::size_t i = 0; i < items.size(); i += 2) {
            if (i + 1 < items.size()) {
                next.push_back(SDFCombiner::combine(operation, items[i], items[i + 1], blendMode, radius));
            } else {
                next.push_back(items[i]);
            }
        }
        items = std::move(next);
    }
    return items.front();
}

}  // namespace brenmoor
