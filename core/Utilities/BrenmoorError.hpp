#pragma once

#include <cstdint>
#include <optional>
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

    // The script line of the command that failed, once the command executor
    // has attached it; class and description stay as they were.
    const std::optional<std::int64_t>& scriptLine() const { return scriptLine_; }
    void setScriptLine(std::optional<std::int64_t> line) { scriptLine_ = line; }
    // The description behind the reader's own "Script line <n>: " prefix.
    std::string locatedDescription() const {
        return scriptLine_ ? "Script line " + std::to_string(*scriptLine_) + ": " + description() : description();
    }

private:
    std::optional<std::int64_t> scriptLine_;
};

}  // namespace brenmoor
