#include "Design/Constraints/LinearExpressionConstraint.hpp"

#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

void LinearExpressionConstraint::update() {
    double target = value(targetRef);
    double sum = constant;
    for (const auto& [ref, coefficient] : termCoefficients) sum += coefficient * value(ref);
    beginUpdate();
    auto& row = addResidual(target - sum);
    row.set(targetRef, 1.0);
    // A target that is also a term gets 1 − coefficient.
    for (const auto& [ref, coefficient] : termCoefficients) row.add(ref, -coefficient);
    finalizeUpdate();
}

std::vector<VarRef> LinearExpressionConstraint::allRefs() const {
    std::vector<VarRef> refs{targetRef};
    for (const auto& entry : termCoefficients) refs.push_back(entry.first);  // the map keeps them ascending
    return refs;
}

std::string LinearExpressionConstraint::duplicateKey() const {
    std::string key = Constraint::duplicateKey() + "|" + NumericFormatting::serialize(constant);
    for (const auto& [ref, coefficient] : termCoefficients) {
        // In two pieces: GCC 12 takes a literal added to a temporary string for an overlapping copy (-Wrestrict) at -O3.
        key += '|';
        key += NumericFormatting::serialize(coefficient);
    }
    return key;
}

}  // namespace brenmoor
