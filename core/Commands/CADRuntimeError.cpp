/*
 * Builds the script run's errors: each kind but wrapped puts its own label before the message, and
 * the labelled text goes to the base class while the bare message stays in the object.
 */
#include "Commands/CADRuntimeError.hpp"

namespace brenmoor {

namespace {
std::string describe(CADRuntimeError::Kind kind, const std::string& message) {
    switch (kind) {
        case CADRuntimeError::Kind::parse: return "Parse error: " + message;
        case CADRuntimeError::Kind::validation: return "Validation error: " + message;
        case CADRuntimeError::Kind::execution: return "Execution error: " + message;
        case CADRuntimeError::Kind::meshing: return "Mesh generation error: " + message;
        case CADRuntimeError::Kind::areaDetection: return "Area detection error: " + message;
        case CADRuntimeError::Kind::commandLogging: return "Command logging error: " + message;
        case CADRuntimeError::Kind::wrapped: return message;
    }
    // Reached only by a value outside the enumerators.
    return message;
}
}  // namespace

// The base is initialised first, so describe reads message before it is moved into message_.
CADRuntimeError::CADRuntimeError(Kind kind, std::string message)
    : BrenmoorError(describe(kind, message)), kind_(kind), message_(std::move(message)) {}

CADRuntimeError CADRuntimeError::wrapped(const std::exception& error) { return {Kind::wrapped, error.what()}; }

}  // namespace brenmoor
