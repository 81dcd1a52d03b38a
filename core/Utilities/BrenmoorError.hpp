#pragma once

#include <stdexcept>
#include <string>

namespace brenmoor {

// Base of every typed failure. Each area derives its own error class; the
// user-facing text is what description() returns (and what()).
class BrenmoorError : public std::runtime_error {
public:
    explicit BrenmoorError(const std::string& description) : std::runtime_error(description) {}
    std::string description() const { return what(); }
};

}  // namespace brenmoor
