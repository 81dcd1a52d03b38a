#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/LiteralDimension.hpp"

namespace brenmoor {

// How a run applies its commands to the model.
struct ExecutionPlan {
    // Every command from a cleared model.
    struct FullReplay {
        std::string reason;
    };
    // Remove the named bodies (and their symbols), then execute only the
    // dirty commands on the live model.
    struct IncrementalBodies {
        std::vector<CADCommand> dirtyCommands;
        std::vector<std::string> removeBodyNames;
    };
    // A dimension's new number, for the variable the last run made for it.
    struct LiteralEdit {
        VarRef ref{};
        double value = 0;
    };
    // Write the edited values into the live model and solve again.
    struct IncrementalSolve {
        std::vector<CADCommand> edits;
        std::vector<LiteralEdit> literals{};
    };

    std::variant<FullReplay, IncrementalBodies, IncrementalSolve> value;
    // The literal dimensions of the new commands a plan on the live model
    // keeps from the last run, by new index; a full replay finds them anew.
    std::unordered_map<std::size_t, LiteralDimension> keptLiteralDimensions{};

    // The plan as the log shows it.
    std::string summary() const;
};

}  // namespace brenmoor
