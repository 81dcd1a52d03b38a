#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Design/Constraints/JacobianRow.hpp"
#include "Design/SketchDiagnostics.hpp"
#include "Design/VariableTable.hpp"

namespace brenmoor {

class Design;
class Constraint;

// Judges a design's constraint system: no constraints, under-constrained
// with its remaining degrees of freedom (from the numerical rank of the
// Jacobian over the free variables), well constrained, or conflicting with
// its worst constraints.
namespace SketchDiagnosticsService {

using LabelProvider = std::function<std::string(const Constraint&)>;

// The caller holds the design's stateLock: every constraint is updated.
SketchDiagnostics diagnose(Design& design, double tolerance, const LabelProvider& labelProvider);

// The catalog's display name for the constraint's class, else the class name.
std::string displayName(const Constraint& constraint);

// Numerical rank of the rows restricted to the free references (index map
// reference -> column). Dense SVD for small systems, a rank-revealing sparse
// QR for large sparse ones. Nothing when the matrix holds non-finite values.
std::optional<int> jacobianRank(const std::vector<const JacobianRow*>& rows,
                                const std::vector<std::pair<VarRef, int>>& refToIndex, int n);

}  // namespace SketchDiagnosticsService
}  // namespace brenmoor
