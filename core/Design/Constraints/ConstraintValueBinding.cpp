/*
 * Swaps a constraint's value variable through the design's changeConstraint when the constraint
 * has a design, and by plain assignment when it has none.
 */
#include "Design/Constraints/ConstraintValueBinding.hpp"

#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"

namespace brenmoor {

void ConstraintValueBinding::rebind(const Constraint& constraint, VarRef& binding, VarRef ref) {
    auto owner = constraint.design();
    if (!owner) {
        binding = ref;
        return;
    }
    owner->changeConstraint([&] { binding = ref; });
}

}  // namespace brenmoor
