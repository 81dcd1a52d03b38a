#include "Design/Constraints/FractionConstraint.hpp"

#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

void FractionConstraint::update() {
    double a = value(refA);
    double b = value(refB);
    beginUpdate();
    auto& row = addResidual(a - multiplier * b);
    row.set(refA, 1.0);
    // One variable on both sides: the derivatives add up to 1 − multiplier.
    row.add(refB, -multiplier);
    finalizeUpdate();
}

std::string FractionConstraint::duplicateKey() const {
    return Constraint::duplicateKey() + "|" + NumericFormatting::serialize(multiplier);
}

}  // namespace brenmoor
