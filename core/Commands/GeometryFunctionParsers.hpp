/*
 * Declares stateless parsers that each turn one script call into one CADCommand. They share a
 * single signature, the assigned name and the argument map, both in the types of CADCommandParser,
 * so a caller can hold them as plain function pointers and pick one by the function's name.
 */
#pragma once

#include <optional>
#include <string_view>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandParser.hpp"

namespace brenmoor {

// The script functions that make points, lines and curves: point, point2d,
// line, line2d, circle2d, ellipse2d, the tangent points, spline2d, arc2d.
class GeometryFunctionParsers {
public:
    using VariableName = CADCommandParser::VariableName;
    using ArgumentMap = CADCommandParser::ArgumentMap;

    static std::optional<CADCommand> parsePoint3D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parsePoint2D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseLine3D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseLine2D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseCircle2D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseEllipse2D(const VariableName& variableName, const ArgumentMap& args);
    // The two tangent parsers make a point, not a line: the assigned name is that of the place
    // where an existing line touches the curve.
    static std::optional<CADCommand> parseCircleTangentPoint(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseEllipseTangentPoint(const VariableName& variableName,
                                                              const ArgumentMap& args);
    static std::optional<CADCommand> parseSpline2D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseArc2D(const VariableName& variableName, const ArgumentMap& args);
};

}  // namespace brenmoor
