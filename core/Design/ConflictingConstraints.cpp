#include "Design/ConflictingConstraints.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "Design/ConstraintGroups.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/LevenbergMarquardtSolver.hpp"

namespace brenmoor::ConflictingConstraints {

namespace {

using ConstraintList = std::vector<std::shared_ptr<Constraint>>;
using Termination = LevenbergMarquardtSolver::TerminationReason;

// Each candidate costs a solve of the groups: a sketch's conflict is
// searched, a grid of thousands of constraints is not.
constexpr std::size_t kMaxCandidates = 48;

void updateAll(Design& design) {
    for (const auto& constraint : design.constraints()) {
        try {
            constraint->update();
        } catch (...) {
            // Its previous error stays in use, as in a solve.
        }
    }
}

// The constraints in groups with an unmet one.
ConstraintList unmetGroups(Design& design, double tolerance) {
    const auto constraints = design.constraintsSnapshot();
    const auto& fixed = design.variables().fixedRefs();
    const auto& driving = design.variables().drivingRefs();
    const auto isFree = [&](VarRef ref) { return !fixed.count(ref) && !driving.count(ref); };
    ConstraintGroups groups;
    std::vector<std::size_t> unmet;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        groups.add(i, constraints[i]->allRefs(), isFree);
        if (!(constraints[i]->error() < tolerance)) unmet.push_back(i);
    }
    ConstraintList members;
    for (std::size_t i : groups.groupsOf(unmet)) members.push_back(constraints[i]);
    return members;
}

// Solves subsets of the constraints, each from where the search started.
class Search {
public:
    Search(Design& design, double tolerance, const ConstraintList& constraints)
        : design_(design), tolerance_(tolerance) {
        for (VarRef ref : design.variables().freeReferences(constraints))
            start_.emplace_back(ref, design.variables().vars().valueOrZero(ref));
    }

    // Whether the constraints can all be met. A conflict often leaves the
    // sketch on a symmetric saddle (a point held on an axis by the very
    // constraint left out) from which the remaining ones cannot climb: a
    // solve that fails there is tried once more from a slightly moved start.
    bool canBeMet(const ConstraintList& constraints) {
        return solvedFrom(0, constraints) || solvedFrom(1e-3, constraints);
    }

private:
    bool solvedFrom(double nudge, const ConstraintList& constraints) {
        auto& values = design_.variables().mutableVars();
        for (std::size_t i = 0; i < start_.size(); ++i) {
            const auto& [ref, value] = start_[i];
            values.set(ref, value + nudge * (1 + std::abs(value)) * spread(i));
        }
        LevenbergMarquardtSolver::Settings settings;
        settings.tolerance = tolerance_;
        const auto report = LevenbergMarquardtSolver::solve(design_, settings, constraints, {});
        switch (report.termination) {
            case Termination::converged:
            case Termination::noConstraints: return true;
            case Termination::noFreeVariables:
                return std::all_of(constraints.begin(), constraints.end(),
                                   [&](const auto& constraint) { return constraint->error() < tolerance_; });
            case Termination::maxIterations:
            case Termination::updateFailed:
            case Termination::stopped: return false;
        }
        return false;
    }

    // A fixed sequence in [-1, 1] without pattern along the variables, so
    // that every run of the search moves the same start the same way.
    static double spread(std::size_t i) {
        const auto mixed = (static_cast<std::uint64_t>(i) + 1) * 0x9E3779B97F4A7C15ull;
        return static_cast<double>(mixed >> 11) / static_cast<double>(1ull << 52) - 1;
    }

    Design& design_;
    double tolerance_;
    std::vector<std::pair<VarRef, double>> start_;
};

}  // namespace

std::optional<ConstraintList> find(Design& design, double tolerance, const IsCandidate& isCandidate) {
    std::lock_guard lock(design.stateLock());
    updateAll(design);
    ConstraintList kept = unmetGroups(design, tolerance);
    std::size_t candidates = 0;
    for (const auto& constraint : kept) candidates += isCandidate(*constraint) ? 1 : 0;
    if (candidates > kMaxCandidates) return std::nullopt;

    design.withValuesRestored([&] {
        Search search(design, tolerance, kept);
        if (search.canBeMet(kept)) return kept.clear();
        const ConstraintList all = kept;
        for (const auto& constraint : all) {
            if (!isCandidate(*constraint)) continue;
            ConstraintList without;
            for (const auto& other : kept) {
                if (other != constraint) without.push_back(other);
            }
            if (!search.canBeMet(without)) kept = std::move(without);
        }
    });
    // The trial solves left the constraints measured elsewhere.
    updateAll(design);
    return kept;
}

}  // namespace brenmoor::ConflictingConstraints
