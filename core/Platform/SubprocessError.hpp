#pragma once

#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// A child process could not be started (or its pipes not made); carries the
// system's error number and text.
class SubprocessError : public BrenmoorError {
public:
    SubprocessError(const std::string& description, int errorNumber)
        : BrenmoorError(description), errorNumber_(errorNumber) {}

    // "<what>: <the system's text for errorNumber>"
    static SubprocessError fromErrno(const std::string& what, int errorNumber);

    int errorNumber() const { return errorNumber_; }

private:
    int errorNumber_;
};

}  // namespace brenmoor
