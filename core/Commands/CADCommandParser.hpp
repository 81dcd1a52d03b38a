#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/CADCommand.hpp"

namespace brenmoor {

// Reads the command stream that a design script's run prints on standard
// output ("BMCAD1 " JSON records, or text command lines) into commands.
// Holds no state: every member is a pure function of its arguments, and the
// static tables are built once, thread-safely, and only read afterwards, so
// parses may run on any number of background threads at once. Every failure
// is a CADCommandError::parseError whose message names the line, function,
// argument or text at fault. The record reader, the statement parser and the
// per-family function parsers do the reading.
class CADCommandParser {
public:
    // Keyword arguments under their keyword, positional ones under "0", "1", ...
    using ArgumentMap = std::map<std::string, std::string>;
    using VariableName = std::optional<std::string>;
    using FunctionParser = std::optional<CADCommand> (*)(const VariableName& variableName, const ArgumentMap& args);

    // The whole output of a run → its commands in stream order. Record mode
    // when any line (blanks cut) starts with "BMCAD1 ", otherwise text mode.
    std::vector<CADCommand> parseScript(std::string_view output) const;
};

}  // namespace brenmoor
