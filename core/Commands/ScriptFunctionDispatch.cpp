/*
 * Maps the name of a script function to the code that builds its CADCommand. Most names are found
 * in a table whose entries share one signature, variable name plus arguments; small adapters fit
 * parsers of other shapes to it. Names outside the table are tried as constraint functions, which
 * share one generic builder, then as removed aliases, and what remains is reported as unknown. The
 * table is the only state kept and does not change once built, so calls do not affect each other.
 */
#include "Commands/ScriptFunctionDispatch.hpp"

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/BodyAttributeAndPlaneFunctionParsers.hpp"
#include "Commands/BodyFunctionParsers.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/ComponentFunctionParsers.hpp"
#include "Commands/ConstraintCommandCatalog.hpp"
#include "Commands/FunctionNameSuggestions.hpp"
#include "Commands/GeometryFunctionParsers.hpp"
#include "Commands/SketchEditFunctionParsers.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

namespace {

using VariableName = ScriptFunctionDispatch::VariableName;
using ArgumentMap = ScriptFunctionDispatch::ArgumentMap;
using Result = std::optional<CADCommand>;

// Fits a parser that takes only arguments to the table's signature; the variable name is dropped.
// The parser is a template argument, so each instance is a plain function whose address can stand
// in the table.
template <Result (*Parse)(const ArgumentMap&)>
Result withoutVariable(const VariableName&, const ArgumentMap& args) {
    return Parse(args);
}

// One parser serves the three boolean functions; the operation is fixed by the table entry, not
// read from the arguments.
template <CSGOperation Operation>
Result booleanOp(const VariableName& variableName, const ArgumentMap& args) {
    return BodyFunctionParsers::parseBooleanOp(variableName, Operation, args);
}

// Kind is the text passed on to parseTransform, so the five transform functions differ only in
// this string.
template <const char* Kind>
Result transform(const VariableName& variableName, const ArgumentMap& args) {
    return BodyAttributeAndPlaneFunctionParsers::parseTransform(Kind, variableName, args);
}

// This function and the next ignore their arguments: whatever the call passes, the command is the
// same.
Result componentEnd(const VariableName&, const ArgumentMap&) { return CADCommand(CADCommand::ComponentEnd{}); }
Result ensureConvergence(const VariableName&, const ArgumentMap&) {
    return CADCommand(CADCommand::EnsureConvergence{});
}

// The size a dimension constraint holds, under its function's rule.
void checkDimension(std::string_view type, const std::string& key, double value) {
    // The size may be given as value or under the function's own name: for a type t, both value=5
    // and t=5 are checked, while a number under another key passes without this rule.
    const bool dimensionKey = key == "value" || key == type;
    if (dimensionKey) ArgumentNumberRules::requireDimension(value, {type, key});
}

// Every constraint function: each argument under its key, as a number when
// it is one, else as its text; a number that is not finite is refused.
CADCommand constraintCommand(std::string_view type, const ArgumentMap& args) {
    CADCommand::Constraint constraint{std::string(type), {}};
    for (const auto& [key, text] : args) {
        // The text is tried as a number first, so 5 is stored as a number and a name such as p1 as
        // text.
        if (const auto value = CommandText::parseFiniteNumber(text)) {
            checkDimension(type, key, *value);
            constraint.parameters.emplace(key, *value);
        } else {
            // Text that did not parse as a finite number is either ordinary text or a non-finite
            // number. The latter goes to finite for its failure alone; its result is not used.
            if (ArgumentNumberRules::isNonFiniteNumber(text)) ArgumentNumberRules::finite(&text, {type, key});
            constraint.parameters.emplace(key, text);
        }
    }
    return CADCommand(std::move(constraint));
}

// Named arrays because a string literal cannot be a template argument; these have static storage,
// so transform can take their addresses.
constexpr char kMove[] = "move", kRotate[] = "rotate", kScale[] = "scale", kMirrorBody[] = "mirror_body",
               kCopy[] = "copy";

}  // namespace

// Keys must be unique, since the map holds one parser per name. The returned reference stays valid
// after the call because the map is static. A function whose parser takes no variable name needs
// withoutVariable around it to fit.
const std::unordered_map<std::string, ScriptFunctionDispatch::FunctionParser>& ScriptFunctionDispatch::table() {
    using G = GeometryFunctionParsers;
    using E = SketchEditFunctionParsers;
    using B = BodyFunctionParsers;
    using C = ComponentFunctionParsers;
    using A = BodyAttributeAndPlaneFunctionParsers;
    // Built once on first use (thread-safe static initialisation), read-only after.
    static const std::unordered_map<std::string, FunctionParser> functions{
        {"point", &G::parsePoint3D},
        {"point2d", &G::parsePoint2D},
        {"line", &G::parseLine3D},
        {"line2d", &G::parseLine2D},
        {"circle2d", &G::parseCircle2D},
        {"ellipse2d", &G::parseEllipse2D},
        {"circletangentline", &G::parseCircleTangentPoint},
        {"ellipsetangentline", &G::parseEllipseTangentPoint},
        {"spline2d", &G::parseSpline2D},
        {"arc2d", &G::parseArc2D},
        {"plane", &A::parsePlane},
        {"variable", &E::parseScalarVariable},
        {"merge_points", &withoutVariable<&E::parseMergePoints>},
        {"update", &withoutVariable<&E::parseUpdateObjects>},
        {"extrude", &B::parseExtrude},
        {"revolve", &B::parseRevolve},
        {"loft", &B::parseLoft},
        {"multi_loft", &B::parseMultiLoft},
        {"bool_union", &booleanOp<CSGOperation::union_>},
        {"bool_difference", &booleanOp<CSGOperation::difference>},
        {"bool_intersection", &booleanOp<CSGOperation::intersection>},
        {"offset", &B::parseOffset},
        {"move", &transform<kMove>},
        {"rotate", &transform<kRotate>},
        {"scale", &transform<kScale>},
        {"mirror_body", &transform<kMirrorBody>},
        {"copy", &transform<kCopy>},
        {"component_begin", &withoutVariable<&C::parseComponentBegin>},
        {"component_end", &componentEnd},
        {"component_export", &withoutVariable<&C::parseComponentExport>},
        {"component_export_point", &withoutVariable<&C::parseComponentExportPoint>},
        {"instance", &C::parseInstance},
        {"mate_coincident", &withoutVariable<&C::parseMateCoincident>},
        {"mate_align", &withoutVariable<&C::parseMateAlign>},
        {"mate", &withoutVariable<&C::parseMate>},
        {"create_sketch_plane", &A::parseCreateSketchPlane},
        {"section", &A::parseSection},
        {"project", &A::parseProject},
        {"project_point", &A::parseProjectPoint},
        {"trim", &E::parseTrim},
        {"fillet", &E::parseFillet},
        {"mirror", &E::parseMirror},
        {"set_export", &withoutVariable<&A::parseSetExport>},
        {"set_color", &withoutVariable<&A::parseSetColor>},
        {"set_cell_size", &withoutVariable<&A::parseSetCellSize>},
        {"delete_body", &withoutVariable<&A::parseDeleteBody>},
        {"ensure_convergence", &ensureConvergence},
        {"label_offset", &withoutVariable<&E::parseLabelOffset>},
    };
    return functions;
}

std::optional<CADCommand> ScriptFunctionDispatch::call(const std::string& name, const VariableName& variableName,
                                                       const ArgumentMap& args, bool suggest) {
    const auto& functions = table();
    // The table is asked first, so an entry here would hide a constraint function of the same
    // name. The parser's result is returned as it is, including an empty one.
    if (const auto entry = functions.find(name); entry != functions.end()) return entry->second(variableName, args);
    if (ConstraintCommandCatalog::isKnownConstraintName(name)) return constraintCommand(name, args);
    // Checked before the general failure so that an old alias names its exact replacement rather
    // than a list of similar names.
    if (const auto replacement = ConstraintCommandCatalog::removedAliasReplacement(name)) {
        throw CADCommandError::parseError("Legacy constraint alias '" + name + "' is no longer supported. Use '" +
                                          *replacement + "' instead.");
    }
    std::string message = "Unknown function: " + name + ".";
    // Similar names are looked up only on request. If line and line2d were found, the message
    // would end in "Did you mean: line, line2d?"; with none found it stops after the unknown name.
    if (suggest) {
        const auto similar = FunctionNameSuggestions::suggestions(name);
        if (!similar.empty()) message += " Did you mean: " + CommandText::join(similar, ", ") + "?";
    }
    throw CADCommandError::parseError(message);
}

}  // namespace brenmoor
