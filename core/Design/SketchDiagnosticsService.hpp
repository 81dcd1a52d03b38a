#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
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

// One sketch out of a design: the variables its elements carry, and those
// of the design's other sketches. A diagnosis in a scope judges only the
// constraints that read one of the sketch's variables, over their free
// variables that belong to no other sketch (a dimension variable the sketch
// uses counts, another sketch's points count as held).
struct DiagnosticScope {
    std::unordered_set<VarRef> own;
    std::unordered_set<VarRef> others;
};

// The caller holds the design's stateLock: every constraint is updated.
// Without a scope the whole design is judged.
SketchDiagnostics diagnose(Design& design, double tolerance, const LabelProvider& labelProvider,
                           const DiagnosticScope* scope = nullptr);

// The catalog's display name for the constraint's class, else the class name.
std::string displayName(const Constraint& constraint);

// Numerical rank of the rows restricted to the free references (index map
// reference -> column). Dense SVD for small systems, a rank-revealing sparse
// QR for large sparse ones. Nothing when the matrix holds non-finite values.
std::optional<int> jacobianRank(const std::vector<const JacobianRow*>& rows,
                                const std::vector<std::pair<VarRef, int>>& refToIndex, int n);

}  // namespace SketchDiagnosticsService
}  // namespace brenmoor
