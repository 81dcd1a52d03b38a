#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"

// Compares every Jacobian row of a constraint with a central finite
// difference of its residuals: each referenced variable in turn is moved by
// ±step, the residuals are recomputed and (r(x + h) − r(x − h)) / 2h must
// match the row's derivative within tolerance × max(1, |derivative|).
// Variables are restored afterwards and the constraint is left updated at the
// original values. Use configurations away from the kind's degenerate branches
// and without coinciding references.
inline ::testing::AssertionResult jacobianMatchesFiniteDifferences(brenmoor::Design& design,
                                                                   brenmoor::Constraint& constraint, double step = 1e-6,
                                                                   double tolerance = 1e-5) {
    using brenmoor::VarRef;
    std::vector<VarRef> refs = constraint.allRefs();
    std::sort(refs.begin(), refs.end());
    refs.erase(std::unique(refs.begin(), refs.end()), refs.end());

    constraint.update();
    const std::vector<double> residuals = constraint.residuals();
    const auto rows = constraint.jacobianRows();
    if (rows.size() != residuals.size()) {
        return ::testing::AssertionFailure()
               << constraint.typeName() << " has " << residuals.size() << " residuals but " << rows.size() << " rows";
    }
    for (const auto& row : rows) {
        for (const auto& entry : row) {
            if (std::find(refs.begin(), refs.end(), entry.first) == refs.end()) {
                return ::testing::AssertionFailure() << constraint.typeName() << " row names reference " << entry.first
                                                     << ", which allRefs() does not list";
            }
        }
    }

    std::ostringstream failures;
    for (VarRef ref : refs) {
        double original = design.variables().variableValue(ref).value_or(0.0);
        design.variables().setVariableValue(ref, original + step);
        constraint.update();
        std::vector<double> plus = constraint.residuals();
        design.variables().setVariableValue(ref, original - step);
        constraint.update();
        std::vector<double> minus = constraint.residuals();
        design.variables().setVariableValue(ref, original);
        if (plus.size() != residuals.size() || minus.size() != residuals.size()) {
            failures << "\n  moving reference " << ref << " changes the number of residuals";
            continue;
        }
        for (std::size_t q = 0; q < residuals.size(); ++q) {
            double numeric = (plus[q] - minus[q]) / (2 * step);
            double analytic = rows[q][ref];
            if (!(std::fabs(numeric - analytic) <= tolerance * std::max(1.0, std::fabs(analytic)))) {
                failures << "\n  residual " << q << " by reference " << ref << ": row " << analytic
                         << ", finite difference " << numeric;
            }
        }
    }
    constraint.update();
    std::string text = failures.str();
    if (!text.empty()) return ::testing::AssertionFailure() << constraint.typeName() << text;
    return ::testing::AssertionSuccess();
}
