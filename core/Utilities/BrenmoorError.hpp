#pragma once

#include <stdexcept>
#include <string>

namespace brenmoor {

// A text as messages show it: a NUL character as the two characters \0, so
// that nothing reading the message as a C string cuts it there.
inline std::string withVisibleNul(std::string text) {
    for (auto at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2)) text.replace(at, 1, "\\0");
    return text;
}

// Base of every typed failure. Each area derives its own error class; the
// user-facing text is what description() returns (and what()); a NUL in it
// is shown as \0.
class BrenmoorError : public std::runtime_error {
public:
    explicit BrenmoorError(const std::string& description) : std::runtime_error(withVisibleNul(description)) {}
    std::string description() const { return what(); }
};

}  // namespace brenmoor
