/*
 * Declares stateless parsers that turn the arguments of one script call into a CADCommand value,
 * which describes the edit without carrying it out.
 */
#pragma once

#include <optional>
#include <string_view>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandParser.hpp"

namespace brenmoor {

// The script functions that edit a sketch or its values: trim, fillet,
// mirror, variable, merge_points, label_offset, update.
class SketchEditFunctionParsers {
public:
    using VariableName = CADCommandParser::VariableName;
    using ArgumentMap = CADCommandParser::ArgumentMap;

    // Takes the assignment name but makes no use of it.
    static std::optional<CADCommand> parseTrim(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseFillet(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseMirror(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseScalarVariable(const VariableName& variableName, const ArgumentMap& args);
    // This parser and the two below receive no assignment name, so they cannot notice or refuse an
    // assignment.
    static std::optional<CADCommand> parseMergePoints(const ArgumentMap& args);
    static std::optional<CADCommand> parseLabelOffset(const ArgumentMap& args);
    static std::optional<CADCommand> parseUpdateObjects(const ArgumentMap& args);
};

}  // namespace brenmoor
