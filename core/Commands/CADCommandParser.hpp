#pragma once

#include <nlohmann/json.hpp>

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CommandValue.hpp"

namespace brenmoor {

// Reads the command stream that a design script's run prints on standard
// output ("BMCAD1 " JSON records, or text command lines) into commands.
// Holds no state: every member is a pure function of its arguments, and the
// static tables are built once, thread-safely, and only read afterwards, so
// parses may run on any number of background threads at once. Every failure
// is a CADCommandError::parseError whose message names the line, function,
// argument or text at fault.
class CADCommandParser {
public:
    // Keyword arguments under their keyword, positional ones under "0", "1", ...
    using ArgumentMap = std::map<std::string, std::string>;
    using VariableName = std::optional<std::string>;
    using FunctionParser = std::optional<CADCommand> (*)(const VariableName& variableName, const ArgumentMap& args);

    // ---- Stream reader ----------------------------------------------------

    // The whole output of a run → its commands in stream order. Record mode
    // when any line (blanks cut) starts with "BMCAD1 ", otherwise text mode.
    std::vector<CADCommand> parseScript(std::string_view output) const;

    // One decoded record line.
    struct NDJSONPayload {
        std::string op;
        std::optional<std::string> name;
        std::map<std::string, nlohmann::json> args;
        std::optional<std::int64_t> line;
    };

    std::vector<CADCommand> parseNDJSONLines(const std::vector<std::string_view>& lines) const;
    // Reads the JSON object of a record; throws a std::exception describing
    // why the record is invalid.
    static NDJSONPayload decodeNDJSONPayload(std::string_view json);
    static std::optional<CADCommand> command(const NDJSONPayload& payload);
    static std::string renderNDJSONValue(const nlohmann::json& value, bool nested);
    static std::string renderRegionArgument(const nlohmann::json& value);
    static std::string renderLoopEntryList(const nlohmann::json& value);
    // "region", "start_region", "end_region", "regions".
    static const std::set<std::string, std::less<>>& regionArgumentKeys();

    // ---- Statements ---------------------------------------------------------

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
    // The 48 script functions and their parsers.
    static const std::unordered_map<std::string, FunctionParser>& functionDispatch();

    // ---- Argument values ----------------------------------------------------

    static Eigen::Vector2d parseTuplePoint(std::string_view text);
    static Eigen::Vector3d parseTuple3(std::string_view text, std::string_view label);
    // A rotation axis of `command`: three numbers, not all zero.
    static Eigen::Vector3d parseAxis(std::string_view text, std::string_view command);
    static std::map<std::string, double> parsePropertyDictionary(std::string_view text);
    static std::vector<std::string> splitBoundaryTokens(std::string_view text);
    static std::vector<Eigen::Vector2d> parsePointList(std::string_view text, std::string_view parameterName);
    static std::vector<std::string> parseNameList(std::string_view text);

    // ---- Region descriptions --------------------------------------------------

    static RegionIntent parseRegionIntent(std::string_view text, std::string_view parameterName);
    static std::vector<RegionIntent> parseRegionIntentList(std::string_view text, std::string_view parameterName);
    static RegionIntent::Loop parseLoopEntries(std::string_view text, std::string_view parameterName);
    static std::vector<RegionIntent::Loop> parseHoleLoops(std::string_view text, std::string_view parameterName);

    // ---- Function parsers -----------------------------------------------------

    static std::optional<CADCommand> parsePoint3D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parsePoint2D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseLine3D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseLine2D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseCircle2D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseEllipse2D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseCircleTangentPoint(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseEllipseTangentPoint(const VariableName& variableName,
                                                              const ArgumentMap& args);
    static std::optional<CADCommand> parseSpline2D(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseArc2D(const VariableName& variableName, const ArgumentMap& args);

    static std::optional<CADCommand> parseTrim(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseFillet(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseMirror(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseScalarVariable(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseMergePoints(const ArgumentMap& args);
    static std::optional<CADCommand> parseLabelOffset(const ArgumentMap& args);
    static std::optional<CADCommand> parseUpdateObjects(const ArgumentMap& args);

    static std::optional<CADCommand> parseExtrude(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseRevolve(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseLoft(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseMultiLoft(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseBooleanOp(const VariableName& variableName, CSGOperation operation,
                                                    const ArgumentMap& args);
    static std::optional<CADCommand> parseOffset(const VariableName& variableName, const ArgumentMap& args);

    static std::optional<CADCommand> parseComponentBegin(const ArgumentMap& args);
    static std::optional<CADCommand> parseComponentExport(const ArgumentMap& args);
    static std::optional<CADCommand> parseComponentExportPoint(const ArgumentMap& args);
    static std::optional<CADCommand> parseInstance(const VariableName& variableName, const ArgumentMap& args);
    static std::optional<CADCommand> parseMateCoincident(const ArgumentMap& args);
    static std::optional<CADCommand> parseMate(const ArgumentMap& args);
    static std::optional<CADCommand> parseMateAlign(const ArgumentMap& args);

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

    // Every constraint function: each argument under its key, as a number when
    // it is one, else as its text. Never fails.
    static CADCommand parseConstraint(std::string_view type, const ArgumentMap& args);

    // ---- Function-name suggestions ---------------------------------------------

    // Up to three names close to an unknown function name, best first.
    static std::vector<std::string> suggestions(std::string_view name);
    static int simpleEditDistance(std::string_view a, std::string_view b);
};

}  // namespace brenmoor
