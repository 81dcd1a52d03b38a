/*
 * Turns a kind and a message into the error's description, each kind but noDesign putting its
 * prefix before the message.
 */
#include "Commands/CADCommandError.hpp"

namespace brenmoor {

namespace {
std::string describe(CADCommandError::Kind kind, const std::string& message) {
    switch (kind) {
        case CADCommandError::Kind::parseError: return "Parse error: " + message;
        case CADCommandError::Kind::invalidValue: return "Invalid value: " + message;
        case CADCommandError::Kind::invalidReference: return "Invalid reference: " + message;
        case CADCommandError::Kind::notImplemented: return "Not implemented: " + message;
        case CADCommandError::Kind::executionFailed: return "Execution failed: " + message;
        case CADCommandError::Kind::noDesign: return "No design context available";
    }
    return message;
}
}  // namespace

// The base is initialised before the members, so describe reads the message while it is still
// whole; only then is it moved into message_.
CADCommandError::CADCommandError(Kind kind, std::string message)
    : BrenmoorError(describe(kind, message)), kind_(kind), message_(std::move(message)) {}

}  // namespace brenmoor
