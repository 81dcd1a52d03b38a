#pragma once

#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// The error of parsing and executing single commands. Every failure of the
// command stream reader is a parseError; descriptions nest when an outer
// message embeds an inner error's description.
class CADCommandError : public BrenmoorError {
public:
    enum class Kind { parseError, invalidValue, invalidReference, notImplemented, executionFailed, noDesign };

    static CADCommandError parseError(std::string message) { return {Kind::parseError, std::move(message)}; }
    // A well-formed argument whose value the command refuses (out of range,
    // not finite): the record was read, so this is no parse error.
    static CADCommandError invalidValue(std::string message) { return {Kind::invalidValue, std::move(message)}; }
    static CADCommandError invalidReference(std::string message) {
        return {Kind::invalidReference, std::move(message)};
    }
    static CADCommandError notImplemented(std::string message) { return {Kind::notImplemented, std::move(message)}; }
    static CADCommandError executionFailed(std::string message) { return {Kind::executionFailed, std::move(message)}; }
    static CADCommandError noDesign() { return {Kind::noDesign, {}}; }

    Kind kind() const { return kind_; }
    // The message without the kind's prefix (empty for noDesign).
    const std::string& message() const { return message_; }

private:
    CADCommandError(Kind kind, std::string message);
    Kind kind_;
    std::string message_;
};

}  // namespace brenmoor
