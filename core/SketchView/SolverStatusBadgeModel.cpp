/*
 * Turns solver diagnostics into plain display data: a verdict with its colour, a table of counts
 * and a list of badly met constraints. One classification function decides title and colour
 * together, and both the full model and the two single-value accessors go through it, so they
 * agree for the same diagnostics. The counts and issues are read from the diagnostics separately
 * and do not influence the verdict.
 */
#include "SketchView/SolverStatusBadgeModel.hpp"

#include <type_traits>
#include <variant>

#include "Design/SketchDiagnostics.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

struct BadgeVerdict {
    std::string title;
    SketchCanvasColor color;
};

// The branches are chosen at compile time by the alternative's type. An alternative added to the
// classification without a branch here still compiles and falls through to "Status unknown".
BadgeVerdict badgeVerdict(const SketchDiagnostics& diagnostics) {
    return std::visit(
        [](const auto& verdict) -> BadgeVerdict {
            using Kind = std::decay_t<decltype(verdict)>;
            if constexpr (std::is_same_v<Kind, SketchDiagnostics::UnderConstrained>) {
                // The plural follows the number: 1 gives "1 DOF free", 3 gives "3 DOFs free", and
                // 0 would give "0 DOFs free".
                const int n = verdict.remainingDOFs;
                return {std::to_string(n) + " DOF" + (n == 1 ? "" : "s") + " free", SketchCanvasColor::blue};
            } else if constexpr (std::is_same_v<Kind, SketchDiagnostics::NoConstraints>) {
                return {"No constraints", SketchCanvasColor::gray};
            } else if constexpr (std::is_same_v<Kind, SketchDiagnostics::WellConstrained>) {
                return {"Fully constrained", SketchCanvasColor::green};
            } else if constexpr (std::is_same_v<Kind, SketchDiagnostics::Conflicting>) {
                return {"Conflicting constraints", SketchCanvasColor::red};
            } else if constexpr (std::is_same_v<Kind, SketchDiagnostics::NotConverged>) {
                // Satisfiable, but the solve stopped short: not a conflict.
                return {"Not yet solved", SketchCanvasColor::orange};
            } else {
                return {"Status unknown", SketchCanvasColor::gray};
            }
        },
        diagnostics.classification);
}

}  // namespace

std::string SolverStatusBadgeModel::titleFor(const SketchDiagnostics& diagnostics) {
    return badgeVerdict(diagnostics).title;
}

SketchCanvasColor SolverStatusBadgeModel::colorFor(const SketchDiagnostics& diagnostics) {
    return badgeVerdict(diagnostics).color;
}

std::optional<SolverStatusBadgeModel> SolverStatusBadgeModel::make(const std::optional<SketchDiagnostics>& diagnostics) {
    if (!diagnostics) return std::nullopt;
    // The dereferenced value matches the reference overload exactly, so this does not call itself
    // again.
    return make(*diagnostics);
}

SolverStatusBadgeModel SolverStatusBadgeModel::make(const SketchDiagnostics& diagnostics) {
    SolverStatusBadgeModel model;
    BadgeVerdict verdict = badgeVerdict(diagnostics);
    model.title = std::move(verdict.title);
    model.color = verdict.color;
    model.counts = {{"Free variables", diagnostics.freeVariableCount},
                    {"Constraint equations", diagnostics.equationCount},
                    {"Independent equations", diagnostics.rank},
                    {"Remaining DOFs", diagnostics.remainingDOFs()}};
    // The row appears only when equations outnumber the rank: 6 equations of rank 4 add it, 6 of
    // rank 6 do not.
    if (diagnostics.equationCount - diagnostics.rank >= 1) {
        model.counts.push_back({"Redundant equations", diagnostics.redundantEquations()});
    }
    // Rows keep the order of worstConstraints; nothing is sorted or cut here.
    for (const auto& issue : diagnostics.worstConstraints) {
        model.issues.push_back({issue.id, issue.label, "err " + NumericFormatting::formatScientific(issue.error, 1)});
    }
    return model;
}

}  // namespace brenmoor
