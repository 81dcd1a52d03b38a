#pragma once

#include <string>

#include "Commands/CADCommandExecutor.hpp"
#include "Utilities/BrenmoorError.hpp"

// The description a command's failure shows, or "" when it succeeds.
inline std::string commandFailure(brenmoor::CADCommandExecutor& executor, const brenmoor::CADCommand& command) {
    try {
        executor.execute(command);
    } catch (const brenmoor::BrenmoorError& error) {
        return error.description();
    }
    return "";
}
