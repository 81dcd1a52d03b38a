/*
 * Builds logger errors and the text they carry. The named factories fill one kind each, the
 * constructor turns kind and payload into the base class's description through describe, and the
 * two from overloads bring foreign exceptions into the same type.
 */
#include "Commands/CADCommandLoggerError.hpp"

namespace brenmoor {

namespace {
constexpr const char* kPrefix = "Command logging error: ";

// Index 3 with 2 sketches reads "Command logging error: Invalid sketch context index 3 (available
// sketches: 2)." Kinds that carry a complete message break out of the switch to the shared return.
std::string describe(CADCommandLoggerError::Kind kind, const std::string& message, long long index,
                     long long available) {
    switch (kind) {
        case CADCommandLoggerError::Kind::invalidSketchContext:
            return std::string(kPrefix) + "Invalid sketch context index " + std::to_string(index) +
                   " (available sketches: " + std::to_string(available) + ").";
        case CADCommandLoggerError::Kind::unsupportedConstraint:
            return std::string(kPrefix) + "Unsupported constraint type '" + message + "'.";
        case CADCommandLoggerError::Kind::invalidGeometry:
        case CADCommandLoggerError::Kind::unresolvedSymbol: break;
    }
    return kPrefix + message;
}
}  // namespace

// The base is initialised before the members, so describe reads message before it is moved into
// message_.
CADCommandLoggerError::CADCommandLoggerError(Kind kind, std::string message, long long index, long long available)
    : BrenmoorError(describe(kind, message, index, available)), kind_(kind), message_(std::move(message)),
      index_(index), available_(available) {}

CADCommandLoggerError CADCommandLoggerError::invalidSketchContext(long long index, long long available) {
    return {Kind::invalidSketchContext, {}, index, available};
}
CADCommandLoggerError CADCommandLoggerError::invalidGeometry(std::string message) {
    return {Kind::invalidGeometry, std::move(message), 0, 0};
}
CADCommandLoggerError CADCommandLoggerError::unresolvedSymbol(std::string message) {
    return {Kind::unresolvedSymbol, std::move(message), 0, 0};
}
CADCommandLoggerError CADCommandLoggerError::unsupportedConstraint(std::string typeName) {
    return {Kind::unsupportedConstraint, std::move(typeName), 0, 0};
}

CADCommandLoggerError CADCommandLoggerError::from(const std::exception& error) {
    // Errors reach here as std::exception from any layer or library.
    if (auto* own = dynamic_cast<const CADCommandLoggerError*>(&error)) return *own;
    return unresolvedSymbol(error.what());
}

// Rethrowing is the way to reach the stored object. A null pointer, or an exception not derived
// from std::exception, ends as "Unknown error".
CADCommandLoggerError CADCommandLoggerError::from(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return from(e);
    } catch (...) {
    }
    return unresolvedSymbol("Unknown error");
}

}  // namespace brenmoor
