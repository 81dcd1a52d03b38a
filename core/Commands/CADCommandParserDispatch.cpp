/*
 * Connects the function names of text command lines to the parsers that read their arguments.
 * Every parser has to fit one function pointer type taking a variable name and an argument map, so
 * small adapters cover those that need fewer inputs or an extra fixed one. The table is a
 * function-local static shared by all callers, who look up a name, then call the pointer they find
 * with the arguments already split.
 */
#include "Commands/CADCommandParser.hpp"

namespace brenmoor {

namespace {

using VariableName = CADCommandParser::VariableName;
using ArgumentMap = CADCommandParser::ArgumentMap;
using Result = std::optional<CADCommand>;

// Fits a parser that takes only arguments to the FunctionParser signature; the variable name is
// not passed on.
template <Result (*Parse)(const ArgumentMap&)>
Result withoutVariable(const VariableName&, const ArgumentMap& args) {
    return Parse(args);
}

// The operation is a template argument because the table holds plain function pointers, which
// cannot carry captured data. Each instantiation is a function of its own.
template <CSGOperation Operation>
Result booleanOp(const VariableName& variableName, const ArgumentMap& args) {
    return CADCommandParser::parseBooleanOp(variableName, Operation, args);
}

// The same scheme with a text argument: move and copy both end in parseTransform and differ only
// in Kind.
template <const char* Kind>
Result transform(const VariableName& variableName, const ArgumentMap& args) {
    return CADCommandParser::parseTransform(Kind, variableName, args);
}

Result componentEnd(const VariableName&, const ArgumentMap&) { return CADCommand(CADCommand::ComponentEnd{}); }
Result ensureConvergence(const VariableName&, const ArgumentMap&) {
    return CADCommand(CADCommand::EnsureConvergence{});
}

// Named arrays, because a string literal cannot be the template argument for a const char*
// parameter, while an array with static storage can.
constexpr char kMove[] = "move", kRotate[] = "rotate", kScale[] = "scale", kMirrorBody[] = "mirror_body",
               kCopy[] = "copy";

}  // namespace

// Keys are matched exactly, including case. The reference is const, so operator[] is not
// available: callers use find or at and have to deal with a name that is not in the table.
const std::unordered_map<std::string, CADCommandParser::FunctionParser>& CADCommandParser::functionDispatch() {
    using P = CADCommandParser;
    // Built once on first use (thread-safe static initialisation), read-only after.
    static const std::unordered_map<std::string, FunctionParser> table{
        {"point", &P::parsePoint3D},
        {"point2d", &P::parsePoint2D},
        {"line", &P::parseLine3D},
        {"line2d", &P::parseLine2D},
        {"circle2d", &P::parseCircle2D},
        {"ellipse2d", &P::parseEllipse2D},
        {"circletangentline", &P::parseCircleTangentPoint},
        {"ellipsetangentline", &P::parseEllipseTangentPoint},
        {"spline2d", &P::parseSpline2D},
        {"arc2d", &P::parseArc2D},
        {"plane", &P::parsePlane},
        {"variable", &P::parseScalarVariable},
        {"merge_points", &withoutVariable<&P::parseMergePoints>},
        {"update", &withoutVariable<&P::parseUpdateObjects>},
        {"extrude", &P::parseExtrude},
        {"revolve", &P::parseRevolve},
        {"loft", &P::parseLoft},
        {"multi_loft", &P::parseMultiLoft},
        {"bool_union", &booleanOp<CSGOperation::union_>},
        {"bool_difference", &booleanOp<CSGOperation::difference>},
        {"bool_intersection", &booleanOp<CSGOperation::intersection>},
        {"offset", &P::parseOffset},
        {"move", &transform<kMove>},
        {"rotate", &transform<kRotate>},
        {"scale", &transform<kScale>},
        {"mirror_body", &transform<kMirrorBody>},
        {"copy", &transform<kCopy>},
        {"component_begin", &withoutVariable<&P::parseComponentBegin>},
        {"component_end", &componentEnd},
        {"component_export", &withoutVariable<&P::parseComponentExport>},
        {"component_export_point", &withoutVariable<&P::parseComponentExportPoint>},
        {"instance", &P::parseInstance},
        {"mate_coincident", &withoutVariable<&P::parseMateCoincident>},
        {"mate_align", &withoutVariable<&P::parseMateAlign>},
        {"mate", &withoutVariable<&P::parseMate>},
        {"create_sketch_plane", &P::parseCreateSketchPlane},
        {"section", &P::parseSection},
        {"project", &P::parseProject},
        {"project_point", &P::parseProjectPoint},
        {"trim", &P::parseTrim},
        {"fillet", &P::parseFillet},
        {"mirror", &P::parseMirror},
        {"set_export", &withoutVariable<&P::parseSetExport>},
        {"set_color", &withoutVariable<&P::parseSetColor>},
        {"set_cell_size", &withoutVariable<&P::parseSetCellSize>},
        {"delete_body", &withoutVariable<&P::parseDeleteBody>},
        {"ensure_convergence", &ensureConvergence},
        {"label_offset", &withoutVariable<&P::parseLabelOffset>},
    };
    return table;
}

}  // namespace brenmoor
