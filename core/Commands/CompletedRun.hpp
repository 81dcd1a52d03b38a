#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/LiteralDimension.hpp"

namespace brenmoor {

// The last run that ended without an error text: the baseline the next run
// is compared against. The planner derives the commands' signatures anew.
struct CompletedRun {
    std::vector<CADCommand> commands;
    // The sorted body names right after the run; a different set later means
    // the model was edited outside the script.
    std::string fingerprint;
    // By command index: the dimensions whose number a later run may change
    // by writing the variable again.
    std::unordered_map<std::size_t, LiteralDimension> literalDimensions{};
};

}  // namespace brenmoor
