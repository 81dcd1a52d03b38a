#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Commands/CommandValue.hpp"

namespace brenmoor {

// Reads one text statement of a run's output: a sketch switch, an assignment
// or a function call, and the argument list of a call.
class CommandStatementParser {
public:
    using VariableName = CADCommandParser::VariableName;
    using ArgumentMap = CADCommandParser::ArgumentMap;

    // One text statement (cut, non-empty, not a comment) → a command, or
    // nothing when the line says nothing to the parser.
    static std::optional<CADCommand> parseCommand(std::string_view statement);
    static std::optional<CADCommand> parseAssignment(std::string_view statement, std::size_t assignmentIndex);
    static std::optional<CADCommand> parseFunctionAssignment(std::string_view lhs, std::string_view rhs);
    static std::optional<CADCommand> parsePropertyAssignment(std::string_view lhs, std::string_view rhs);
    static std::optional<CADCommand> parseFunctionCall(std::string_view call, const VariableName& variableName);
    // A number, a scalar variable name or a linear dimension expression.
    static CommandValue parseDimensionValueToken(std::string_view token);
    static std::optional<std::size_t> findTopLevelAssignmentIndex(std::string_view text);
    // Splits at top-level commas; stray closings, open brackets or quotes are
    // logged as warnings and, when asked, reported as a text that did not
    // read completely.
    static std::vector<std::string> smartSplitArguments(std::string_view text, bool* readCompletely = nullptr);
    static ArgumentMap parseArguments(std::string_view text, bool* readCompletely = nullptr);
};

}  // namespace brenmoor
