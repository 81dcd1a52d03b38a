#include "Design/SketchDiagnosticsService.hpp"

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <Eigen/SparseCore>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <unordered_map>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Constraints/ConstraintDefinitionCatalog.hpp"
#include "Design/Design.hpp"
#include "Design/ResidualTarget.hpp"
#include "Design/SparseRank.hpp"

namespace brenmoor::SketchDiagnosticsService {

namespace {
constexpr double kEpsilon = 2.220446049250313e-16;
// Up to this many matrix entries the dense singular value decomposition is
// cheaper than a solve; above it the sparse factorisation, checked against
// the dense ranks in the tests, is much faster (a 100 x 150 Jacobian already
// costs the dense one more than a solve of the sketch).
constexpr double kDenseLimit = 4096.0;

const std::map<std::string, std::string>& displayNameByType() {
    static const std::map<std::string, std::string> table = [] {
        std::map<std::string, std::string> names;
        for (const auto& entry : ConstraintDefinitionCatalog::allDefinitions())
            names.emplace(entry.type, entry.displayName);
        return names;
    }();
    return table;
}

// Larger errors first; NaN counts as the largest so the comparison stays a
// strict weak ordering.
bool worseThan(double a, double b) {
    if (std::isnan(a)) return !std::isnan(b);
    if (std::isnan(b)) return false;
    return a > b;
}
}  // namespace

std::string displayName(const Constraint& constraint) {
    const auto& table = displayNameByType();
    auto it = table.find(constraint.typeName());
    return it != table.end() ? it->second : constraint.typeName();
}

std::optional<int> jacobianRank(const std::vector<const JacobianRow*>& rows,
                                const std::vector<std::pair<VarRef, int>>& refToIndex, int n) {
    int m = static_cast<int>(rows.size());
    if (m < 1 || n < 1) return 0;
    std::unordered_map<VarRef, int> index(refToIndex.begin(), refToIndex.end());

    std::vector<Eigen::Triplet<double>> triplets;
    for (int i = 0; i < m; ++i) {
        for (const auto& [ref, derivative] : *rows[i]) {
            auto it = index.find(ref);
            if (it == index.end()) continue;
            if (!std::isfinite(derivative)) return std::nullopt;
            triplets.emplace_back(i, it->second, derivative);
        }
    }

    if (static_cast<double>(m) * n <= kDenseLimit) {
        Eigen::MatrixXd dense = Eigen::MatrixXd::Zero(m, n);
        // A row names each reference once, so plain assignment is exact.
        for (const auto& t : triplets) dense(t.row(), t.col()) = t.value();
        const Eigen::VectorXd sigma = SparseRank::singularValues(dense);
        if (sigma.size() == 0 || !sigma.allFinite() || !(sigma(0) > 0)) return 0;
        double threshold = sigma(0) * std::max(m, n) * kEpsilon * 16;
        int rank = 0;
        for (int i = 0; i < sigma.size(); ++i) {
            if (sigma(i) > threshold) ++rank;
        }
        return rank;
    }

    return SparseRank::rank(m, n, triplets);
}

namespace {
std::vector<std::shared_ptr<Constraint>> constraintsIn(const Design& design, const DiagnosticScope* scope) {
    std::vector<std::shared_ptr<Constraint>> constraints = design.constraints();
    if (!scope) return constraints;
    std::erase_if(constraints, [&](const std::shared_ptr<Constraint>& c) {
        const auto refs = c->allRefs();
        return std::none_of(refs.begin(), refs.end(), [&](VarRef ref) { return scope->own.contains(ref); });
    });
    return constraints;
}
}  // namespace

SketchDiagnostics diagnose(Design& design, double tolerance, const LabelProvider& labelProvider,
                           const DiagnosticScope* scope) {
    // The updates write every constraint's outputs and the rows below point
    // into them: a solve on another thread must wait until the verdict stands.
    std::lock_guard lock(design.stateLock());
    SketchDiagnostics result;
    const auto constraints = constraintsIn(design, scope);
    if (constraints.empty()) return result;

    for (const auto& c : constraints) {
        try {
            c->update();
        } catch (...) {
            // Its previous residuals, rows and error stay in use.
        }
    }

    std::vector<std::pair<VarRef, int>> refToIndex;
    std::unordered_map<VarRef, int> freeIndex;
    for (auto ref : design.variables().freeReferences(constraints)) {
        if (scope && scope->others.contains(ref) && !scope->own.contains(ref)) continue;
        int i = static_cast<int>(refToIndex.size());
        refToIndex.emplace_back(ref, i);
        freeIndex.emplace(ref, i);
    }
    int n = static_cast<int>(refToIndex.size());

    // A sketch that meets the residual target in millimetres is solved even
    // where a sum of squares is not below the tolerance (a large sketch).
    const double target = ResidualTarget::bound(design, [&](VarRef ref) { return freeIndex.count(ref) > 0; });
    std::vector<const JacobianRow*> rows;
    // Whether some unmet constraint is out of the reach of the free
    // variables: a residual off the target on a row without a free
    // reference, or an error that no residual accounts for.
    bool unreachable = false;
    for (const auto& c : constraints) {
        bool unmet = !(c->error() < tolerance);
        // A NaN or infinite error has no solution nearby to speak of.
        if (unmet && (c->residuals().empty() || !std::isfinite(c->error()))) unreachable = true;
        for (size_t k = 0; k < c->residuals().size(); ++k) {
            const auto& row = c->jacobianRows()[k];
            bool touchesFree =
                std::any_of(row.begin(), row.end(), [&](const auto& e) { return freeIndex.count(e.first); });
            if (touchesFree) rows.push_back(&row);
            if (unmet && !touchesFree && !(std::abs(c->residuals()[k]) < target)) unreachable = true;
        }
    }

    double total = 0;
    bool allBelow = true;
    for (const auto& c : constraints) {
        total += c->error();
        if (!(c->error() < tolerance)) allBelow = false;
    }
    if (!allBelow && ResidualTarget::reached(constraints, target)) allBelow = true;

    auto rank = jacobianRank(rows, refToIndex, n);
    result.freeVariableCount = n;
    result.equationCount = static_cast<int>(rows.size());
    result.rank = rank.value_or(0);
    result.totalError = total;

    if (allBelow) {
        result.converged = true;
        // A sketch none of whose own variables can move (an empty plane: its
        // origin alone) has no constraint system to speak of.
        if (scope && std::none_of(refToIndex.begin(), refToIndex.end(),
                                  [&](const auto& entry) { return scope->own.contains(entry.first); })) {
            return result;
        }
        if (!rank) {
            result.classification = SketchDiagnostics::RankUnavailable{};
        } else if (*rank >= n) {
            result.classification = SketchDiagnostics::WellConstrained{};
        } else {
            result.classification = SketchDiagnostics::UnderConstrained{n - *rank};
        }
        return result;
    }

    result.converged = false;
    // Independent equations that each reach a free variable can all be met
    // near here: the solve stopped short. Dependent equations that are not
    // met contradict each other.
    if (rank && *rank >= result.equationCount && !unreachable) {
        result.classification = SketchDiagnostics::NotConverged{};
        return result;
    }
    result.classification = SketchDiagnostics::Conflicting{};
    std::vector<const Constraint*> failing;
    for (const auto& c : constraints) {
        if (!(c->error() < tolerance)) failing.push_back(c.get());
    }
    std::stable_sort(failing.begin(), failing.end(),
                     [](const Constraint* a, const Constraint* b) { return worseThan(a->error(), b->error()); });
    for (size_t i = 0; i < failing.size() && i < 5; ++i) {
        result.worstConstraints.push_back(
            {static_cast<int>(i), labelProvider ? labelProvider(*failing[i]) : "", failing[i]->error()});
    }
    return result;
}

}  // namespace brenmoor::SketchDiagnosticsService
