#pragma once

#include <optional>
#include <string_view>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandParser.hpp"

namespace brenmoor {

// The script functions that set a body's attributes or move, copy and delete
// it, and those that make planes and take sections and projections onto them.
class BodyAttributeAndPlaneFunctionParsers {
public:
    using VariableName = CADCommandParser::VariableName;
    using ArgumentMap = CADCommandParser::ArgumentMap;

    static std::optional<CADCommand> parseSetExport(const ArgumentMap& args);
    static std::optional<CADCommand> parseSetColor(const ArgumentMap& args);
    static std::optional<CADCommand> parseSetCellSize(const ArgumentMap& args);
    static std::optional<CADCommand> parseDeleteBody(const ArgumentMap& args);
    // move, rotate, scale, mirror_body and copy; kind is the function name.
    static std::optional<CADCommand> parseTransform(std::string_view kind, const VariableName& variableName,
                                                    const ArgumentMap& args);
    static std::optional<CADCommand> parsePlane(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseCreateSketchPlane(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseSection(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseProject(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseProjectPoint(const VariableName& variableName, const ArgumentMap& args);
};

}  // namespace brenmoor
