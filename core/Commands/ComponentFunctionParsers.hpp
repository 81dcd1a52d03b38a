/*
 * Declares the parsers that turn the script functions of components into commands. They are static
 * and keep no state. Each takes the argument map, and only the instance parser also needs the
 * assigned variable name. A call that returns always carries a command; bad arguments end in an
 * error instead.
 */
#pragma once

#include <optional>
#include <string_view>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandParser.hpp"

namespace brenmoor {

// The script functions of components: their span, exports, instances and mates.
class ComponentFunctionParsers {
public:
    using VariableName = CADCommandParser::VariableName;
    using ArgumentMap = CADCommandParser::ArgumentMap;

    static std::optional<CADCommand> parseComponentBegin(const ArgumentMap& args);
    static std::optional<CADCommand> parseComponentExport(const ArgumentMap& args);
    static std::optional<CADCommand> parseComponentExportPoint(const ArgumentMap& args);
    static std::optional<CADCommand> parseInstance(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseMateCoincident(const ArgumentMap& args);
    static std::optional<CADCommand> parseMate(const ArgumentMap& args);
    static std::optional<CADCommand> parseMateAlign(const ArgumentMap& args);
};

}  // namespace brenmoor
