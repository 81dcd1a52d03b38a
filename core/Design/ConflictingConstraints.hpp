#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brenmoor {

class Constraint;
class Design;

// Which constraints of a design that cannot be solved conflict. The solver
// leaves a conflict where least squares puts it, often on constraints that
// merely carry the error (the angles of a rectangle whose opposite sides are
// given two lengths) while the ones that clash hold. A smallest set that
// still cannot be met names the clash instead: each candidate is left out in
// turn and stays out when the others still cannot all be met.
namespace ConflictingConstraints {

// Decides whether a constraint may be left out of the set: one the user can
// name (a script line); the others stay in throughout.
using IsCandidate = std::function<bool(const Constraint&)>;

// The constraints of the groups that hold an unmet constraint, reduced to a
// smallest set that cannot be met, in the design's order. Empty when the
// groups can be met after all (a solve that only stopped short); none when
// they hold too many candidates to search. The caller holds the design's
// stateLock; every value is left as it was.
std::optional<std::vector<std::shared_ptr<Constraint>>> find(Design& design, double tolerance,
                                                             const IsCandidate& isCandidate);

}  // namespace ConflictingConstraints
}  // namespace brenmoor
