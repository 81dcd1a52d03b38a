#include "Design/LevenbergMarquardtSolver.hpp"

#include "Design/Design.hpp"

namespace brenmoor {

std::string LevenbergMarquardtSolver::rawValue(TerminationReason reason) {
    switch (reason) {
        case TerminationReason::converged: return "converged";
        case TerminationReason::maxIterations: return "maxIterations";
        case TerminationReason::noConstraints: return "noConstraints";
        case TerminationReason::noFreeVariables: return "noFreeVariables";
        case TerminationReason::updateFailed: return "updateFailed";
    }
    return "updateFailed";
}

std::optional<LevenbergMarquardtSolver::TerminationReason> LevenbergMarquardtSolver::terminationFromRaw(
    const std::string& text) {
    for (auto reason : {TerminationReason::converged, TerminationReason::maxIterations,
                        TerminationReason::noConstraints, TerminationReason::noFreeVariables,
                        TerminationReason::updateFailed}) {
        if (rawValue(reason) == text) return reason;
    }
    return std::nullopt;
}

// Placeholder until the iteration lands: reports the trivial outcomes only.
LevenbergMarquardtSolver::SolveReport LevenbergMarquardtSolver::solve(Design& design, const Settings& settings) {
    SolveReport report;
    if (design.constraints().empty()) return report;
    report.termination = TerminationReason::maxIterations;
    report.iterations = settings.maxIterations;
    return report;
}

}  // namespace brenmoor
