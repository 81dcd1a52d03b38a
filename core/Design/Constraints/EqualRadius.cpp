/*
 * Drives the difference of the two radius variables to zero, with constant derivatives of 1 and
 * -1.
 */
#include "Design/Constraints/EqualRadius.hpp"

namespace brenmoor {

void EqualRadius::update() {
    VarRef r1 = circle1->sphere->refRadius;
    VarRef r2 = circle2->sphere->refRadius;
    beginUpdate();
    auto& row = addResidual(value(r1) - value(r2));
    row.add(r1, 1);
    row.add(r2, -1);
    finalizeUpdate();
}

}  // namespace brenmoor
