#pragma once

#include <optional>
#include <string>
#include <vector>

#include "SketchView/SketchCanvasDrawList.hpp"

namespace brenmoor {

struct SketchDiagnostics;

// What the solver status badge over the sketch canvas shows for the active
// sketch's diagnostics: the verdict with its colour, and the details the
// popover lists. The widget lays it out; nothing here starts a solve. A
// plain value its badge owns (the change rule, ChangeSignal.hpp).
struct SolverStatusBadgeModel {
    static constexpr const char* helpText = "Constraint system status — click for details";
    static constexpr const char* issuesHeading = "Unsatisfied constraints";
    static constexpr const char* issuesNote =
        "These constraints cannot all be satisfied — remove or relax one of them.";

    struct CountRow {
        std::string label;
        long long value = 0;
        friend bool operator==(const CountRow&, const CountRow&) = default;
    };
    struct IssueRow {
        int id = 0;
        std::string label;
        // "err 1.2e-02": one decimal, whatever the user's locale.
        std::string errorText;
        friend bool operator==(const IssueRow&, const IssueRow&) = default;
    };

    std::string title;
    SketchCanvasColor color = SketchCanvasColor::gray;
    std::vector<CountRow> counts;
    // Empty when every constraint is met; the heading and note go with it.
    std::vector<IssueRow> issues;

    // Nothing to show without diagnostics.
    static std::optional<SolverStatusBadgeModel> make(const std::optional<SketchDiagnostics>& diagnostics);
    static SolverStatusBadgeModel make(const SketchDiagnostics& diagnostics);
    static std::string titleFor(const SketchDiagnostics& diagnostics);
    static SketchCanvasColor colorFor(const SketchDiagnostics& diagnostics);

    friend bool operator==(const SolverStatusBadgeModel&, const SolverStatusBadgeModel&) = default;
};

}  // namespace brenmoor
