#pragma once

#include <string>
#include <variant>
#include <vector>

namespace brenmoor {

// The verdict on a design's constraint system.
struct SketchDiagnostics {
    struct UnderConstrained {
        int remainingDOFs = 0;
        friend bool operator==(const UnderConstrained&, const UnderConstrained&) = default;
    };
    struct NoConstraints {
        friend bool operator==(const NoConstraints&, const NoConstraints&) = default;
    };
    struct WellConstrained {
        friend bool operator==(const WellConstrained&, const WellConstrained&) = default;
    };
    struct Conflicting {
        friend bool operator==(const Conflicting&, const Conflicting&) = default;
    };
    // The rank could not be computed (the Jacobian held non-finite values),
    // so no verdict on the degrees of freedom can be given.
    struct RankUnavailable {
        friend bool operator==(const RankUnavailable&, const RankUnavailable&) = default;
    };
    // Some constraints are not met, yet their equations are independent and
    // each reaches a free variable: a solution exists nearby, the solve only
    // stopped short of it (an interrupted or capped solve). Not a conflict.
    struct NotConverged {
        friend bool operator==(const NotConverged&, const NotConverged&) = default;
    };
    using Classification =
        std::variant<UnderConstrained, NoConstraints, WellConstrained, Conflicting, RankUnavailable, NotConverged>;

    struct ConstraintIssue {
        int id = 0;
        std::string label;
        double error = 0;
        friend bool operator==(const ConstraintIssue&, const ConstraintIssue&) = default;
    };

    Classification classification = NoConstraints{};
    int freeVariableCount = 0;
    int equationCount = 0;
    int rank = 0;
    bool converged = true;
    double totalError = 0;
    std::vector<ConstraintIssue> worstConstraints;

    int remainingDOFs() const { return freeVariableCount > rank ? freeVariableCount - rank : 0; }
    int redundantEquations() const { return equationCount > rank ? equationCount - rank : 0; }

    friend bool operator==(const SketchDiagnostics&, const SketchDiagnostics&) = default;
};

}  // namespace brenmoor
