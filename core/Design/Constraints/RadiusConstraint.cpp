/*
 * Ties a circle's own radius to a dimension variable through one linear residual.
 */
#include "Design/Constraints/RadiusConstraint.hpp"

#include "Design/Constraints/ConstraintValueBinding.hpp"
#include "Design/Design.hpp"

namespace brenmoor {

void RadiusConstraint::update() {
    VarRef own = circle->sphere->refRadius;
    beginUpdate();
    auto& row = addResidual(value(own) - value(refRadius));
    // Should both references name one variable, the entries 1 and -1 cancel, matching a residual
    // that stays 0.
    row.add(own, 1);
    row.add(refRadius, -1);
    finalizeUpdate();
}

std::vector<VarRef> RadiusConstraint::allRefs() const {
    auto refs = circle->allRefs();
    refs.push_back(refRadius);
    return refs;
}

void RadiusConstraint::rebindRadius(VarRef ref) { ConstraintValueBinding::rebind(*this, refRadius, ref); }

}  // namespace brenmoor
