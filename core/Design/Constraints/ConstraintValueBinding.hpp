#pragma once

#include "Design/VarRef.hpp"

namespace brenmoor {

class Constraint;

namespace ConstraintValueBinding {

// Points a dimensional constraint's value at another variable. A registered
// constraint changes under its design's lock, so a solve running meanwhile
// sees the old binding or the new one whole, and the next solve starts
// afresh; an unregistered one just takes the value.
void rebind(const Constraint& constraint, VarRef& binding, VarRef ref);

}  // namespace ConstraintValueBinding

}  // namespace brenmoor
