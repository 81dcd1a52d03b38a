/*
 * Renders a run's plan as one line of log text, with a different wording for each of the three
 * plan kinds.
 */
#include "Commands/ExecutionPlan.hpp"

#include <cstddef>

namespace brenmoor {

namespace {

std::string joinedPlanNames(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + names[i];
    return text;
}

}  // namespace

std::string ExecutionPlan::summary() const {
    if (const auto* full = std::get_if<FullReplay>(&value)) return "full replay (" + full->reason + ")";
    if (const auto* solve = std::get_if<IncrementalSolve>(&value))
        return "incremental solve — " + std::to_string(solve->edits.size() + solve->literals.size()) + " value edit(s)";
    // The two other kinds have returned by now, so this get holds; a fourth alternative in the
    // variant would make it throw.
    const auto& bodies = std::get<IncrementalBodies>(value);
    std::vector<std::string> produced;
    for (const auto& command : bodies.dirtyCommands) {
        // A command that produces no name is counted but not listed: three dirty commands with two
        // names read "3 command(s) [a, b]".
        if (auto name = command.producedName()) produced.push_back(std::move(*name));
    }
    return "incremental bodies — " + std::to_string(bodies.dirtyCommands.size()) + " command(s) [" +
           joinedPlanNames(produced) + "], removing [" + joinedPlanNames(bodies.removeBodyNames) + "]";
}

}  // namespace brenmoor
