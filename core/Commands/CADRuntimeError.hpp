#pragma once

#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// The categorised error of a whole script run, published for the window.
class CADRuntimeError : public BrenmoorError {
public:
    enum class Kind { parse, validation, execution, meshing, areaDetection, commandLogging, wrapped };

    static CADRuntimeError parse(std::string message) { return {Kind::parse, std::move(message)}; }
    static CADRuntimeError validation(std::string message) { return {Kind::validation, std::move(message)}; }
    static CADRuntimeError execution(std::string message) { return {Kind::execution, std::move(message)}; }
    static CADRuntimeError meshing(std::string message) { return {Kind::meshing, std::move(message)}; }
    static CADRuntimeError areaDetection(std::string message) { return {Kind::areaDetection, std::move(message)}; }
    static CADRuntimeError commandLogging(std::string message) { return {Kind::commandLogging, std::move(message)}; }
    // Shows the wrapped error's own description, unchanged.
    static CADRuntimeError wrapped(const std::exception& error);

    Kind kind() const { return kind_; }
    // The message without prefix; for wrapped, the inner error's description.
    const std::string& message() const { return message_; }

private:
    CADRuntimeError(Kind kind, std::string message);
    Kind kind_;
    std::string message_;
};

}  // namespace brenmoor
