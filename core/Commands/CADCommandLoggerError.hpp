#pragma once

#include <exception>
#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// Why an interactive edit could not be written into the script. Thrown by
// the script buffer and the command logger's writers; the logger records it
// for the window. Two errors are equal when kind and payload are equal.
class CADCommandLoggerError : public BrenmoorError {
public:
    enum class Kind { invalidSketchContext, invalidGeometry, unresolvedSymbol, unsupportedConstraint };

    static CADCommandLoggerError invalidSketchContext(long long index, long long available);
    static CADCommandLoggerError invalidGeometry(std::string message);
    static CADCommandLoggerError unresolvedSymbol(std::string message);
    static CADCommandLoggerError unsupportedConstraint(std::string typeName);

    // Any error as a logger error: a logger error as it is, anything else as
    // unresolvedSymbol carrying its description.
    static CADCommandLoggerError from(const std::exception& error);
    static CADCommandLoggerError from(const std::exception_ptr& error);

    Kind kind() const { return kind_; }
    long long index() const { return index_; }
    long long available() const { return available_; }
    // The message, or the type name of unsupportedConstraint.
    const std::string& message() const { return message_; }
    std::string errorDescription() const { return description(); }

    friend bool operator==(const CADCommandLoggerError& a, const CADCommandLoggerError& b) {
        return a.kind_ == b.kind_ && a.index_ == b.index_ && a.available_ == b.available_ && a.message_ == b.message_;
    }

private:
    CADCommandLoggerError(Kind kind, std::string message, long long index, long long available);

    Kind kind_;
    std::string message_;
    long long index_ = 0;
    long long available_ = 0;
};

}  // namespace brenmoor
