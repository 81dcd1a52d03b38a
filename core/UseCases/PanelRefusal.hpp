#pragma once

#include <optional>
#include <string>

#include "Commands/CADCommandError.hpp"
#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// Runs a panel's work and keeps what refused it as the panel's message:
// a refusal of the script's rules in the words a script run gives it, any
// other typed error with its kind. True when the work was done.
template <class Work>
bool runRefusing(std::optional<std::string>& errorMessage, Work&& work) {
    try {
        work();
    } catch (const CADCommandError& error) {
        errorMessage = error.message();
        return false;
    } catch (const BrenmoorError& error) {
        errorMessage = error.description();
        return false;
    }
    return true;
}

}  // namespace brenmoor
