#pragma once

#include <vector>

#include "Design/Constraints/Constraint.hpp"

namespace brenmoor {

// Plants outputs as an earlier update would have left them, so tests can
// show that readers use the stored values and that updates replace them.
struct ConstraintTestAccess {
    static void plantError(Constraint& constraint, double error) { constraint.error_ = error; }
    static void plantOutputs(Constraint& constraint, std::vector<double> residuals, double error) {
        auto& outputs = constraint.writableOutputs();
        outputs.jacobianRows.assign(residuals.size(), JacobianRow());
        outputs.residuals = std::move(residuals);
        constraint.error_ = error;
    }
};

}  // namespace brenmoor
