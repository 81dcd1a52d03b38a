#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandParser.hpp"

namespace brenmoor {

// The one place where a script function's name picks its parser: the 48
// functions of the table, then the constraint functions.
class ScriptFunctionDispatch {
public:
    using VariableName = CADCommandParser::VariableName;
    using ArgumentMap = CADCommandParser::ArgumentMap;
    using FunctionParser = CADCommandParser::FunctionParser;

    // The 48 script functions and their parsers.
    static const std::unordered_map<std::string, FunctionParser>& table();
    // The command of a call of `name`. A removed constraint alias or an
    // unknown name fails; with `suggest`, the failure lists close names.
    static std::optional<CADCommand> call(const std::string& name, const VariableName& variableName,
                                          const ArgumentMap& args, bool suggest);
};

}  // namespace brenmoor
