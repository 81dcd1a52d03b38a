#pragma once

#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// Why the "render" command line was refused; description() is the text the
// runner prints after "Error: ".
class CLIParseError : public BrenmoorError {
public:
    enum class Kind { fileNotFound, invalidQuality, noScriptFiles, outputWithMultipleFiles, unknownOption };

    // "File not found: <argument as typed>"
    static CLIParseError fileNotFound(const std::string& argument);
    // "Invalid quality '<value>'. Use: preview, standard, high, ultra."
    static CLIParseError invalidQuality(const std::string& value);
    static CLIParseError noScriptFiles();
    static CLIParseError outputWithMultipleFiles();
    // "Unknown option '<argument>'." A misspelt option must not silently
    // render something other than what was asked for.
    static CLIParseError unknownOption(const std::string& argument);

    Kind kind() const { return kind_; }
    // The argument or value the error names (empty for the cases without one).
    const std::string& payload() const { return payload_; }

private:
    CLIParseError(Kind kind, std::string payload, const std::string& description);

    Kind kind_;
    std::string payload_;
};

}  // namespace brenmoor
