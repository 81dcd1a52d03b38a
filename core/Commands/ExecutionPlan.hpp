#pragma once

#include <string>
#include <variant>
#include <vector>

#include "Commands/CADCommand.hpp"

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
    // Write the edited values into the live model and solve again.
    struct IncrementalSolve {
        std::vector<CADCommand> edits;
    };

    std::variant<FullReplay, IncrementalBodies, IncrementalSolve> value;

    // The plan as the log shows it.
    std::string summary() const;
};

}  // namespace brenmoor
