#pragma once

#include <memory>
#include <vector>

#include "Design/VariableTable.hpp"

namespace brenmoor {

class Constraint;

// Whether the solver's normal equations are better factored densely than
// sparsely: small systems and densely coupled ones go dense, large sparse
// sketches (thousands of constraints) sparse.
namespace LinearAlgebraChoice {

// Estimates the fill of JᵀJ from the pairs of free variables that each
// Jacobian row couples, from the rows' actual entries (which the constraints'
// last update left): a constraint that names many references but ties only a
// few in each row, such as a tangency on a long spline, keeps a sketch
// sparse. `freeRefs` is sorted ascending.
bool prefersDense(const std::vector<std::shared_ptr<Constraint>>& constraints, const std::vector<VarRef>& freeRefs);

}  // namespace LinearAlgebraChoice
}  // namespace brenmoor
