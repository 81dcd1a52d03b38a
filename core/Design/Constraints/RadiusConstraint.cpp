#include "Design/Constraints/RadiusConstraint.hpp"

namespace brenmoor {

void RadiusConstraint::update() {
    VarRef own = circle->sphere->refRadius;
    beginUpdate();
    auto& row = addResidual(value(own) - value(refRadius));
    row.add(own, 1);
    row.add(refRadius, -1);
    finalizeUpdate();
}

std::vector<VarRef> RadiusConstraint::allRefs() const {
    auto refs = circle->allRefs();
    refs.push_back(refRadius);
    return refs;
}

}  // namespace brenmoor
