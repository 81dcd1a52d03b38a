#pragma once

#include <string>

#include "Commands/CADCommandExecutor.hpp"
#include "Utilities/BrenmoorError.hpp"

// The description a call's failure shows, or "" when it succeeds.
template <typename Run>
std::string failureOf(Run&& run) {
    try {
        run();
    } catch (const brenmoor::BrenmoorError& error) {
        return error.description();
    }
    return "";
}

// The description a command's failure shows, or "" when it succeeds.
inline std::string commandFailure(brenmoor::CADCommandExecutor& executor, const brenmoor::CADCommand& command) {
    return failureOf([&] { executor.execute(command); });
}
