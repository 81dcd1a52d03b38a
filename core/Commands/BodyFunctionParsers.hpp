/*
 * Declares static parsers that each take a variable name and an argument map and give back an
 * optional CADCommand, so a caller has to handle the case of no command.
 */
#pragma once

#include <optional>
#include <string_view>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandParser.hpp"

namespace brenmoor {

// The script functions that make bodies: extrude, revolve, loft, multi_loft,
// the booleans and offset.
class BodyFunctionParsers {
public:
    using VariableName = CADCommandParser::VariableName;
    using ArgumentMap = CADCommandParser::ArgumentMap;

    static std::optional<CADCommand> parseExtrude(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseRevolve(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseLoft(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseMultiLoft(const VariableName& variableName, const ArgumentMap& args);
    // The operation arrives as a parameter of its own, so one parser serves whichever CSGOperation
    // the caller has picked.
    static std::optional<CADCommand> parseBooleanOp(const VariableName& variableName, CSGOperation operation,
                                                    const ArgumentMap& args);
    static std::optional<CADCommand> parseOffset(const VariableName& variableName, const ArgumentMap& args);
};

}  // namespace brenmoor
