// The command logger's writers for bodies, exports, labels and dimension variables.

#include <algorithm>
#include <mutex>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Design.hpp"
#include "Utilities/CommandText.hpp"

namespace brenmoor {

namespace S = CADCommandSerializer;

namespace {

std::optional<std::string> planeName(const Design& design, int index) {
    const auto& names = design.referenceSystem().names();
    // The negative test comes first because the cast would turn -1 into a huge index. With three
    // names, index 2 gives the third one in lower case, while 3 and -1 give nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return std::nullopt;
    return CommandText::lowercased(names[index]);
}

}  // namespace

std::string CADCommandLogger::regionText(const RegionIntent& intent) const {
    // The declared names are taken once and shared by every name in the intent, instead of being
    // collected again for each.
    const auto declared = scriptBuffer_.addressableScriptSymbols();
    return S::regionIntent(intent, [&](const std::string& name) { return symbolExpr(name, declared); });
}

std::string CADCommandLogger::formatRegionIntents(const std::vector<RegionIntent>& intents) const {
    // A single region is written bare and several as a list: one intent gives A, two give [A, B],
    // and an empty vector gives [].
    if (intents.size() == 1) return regionText(intents.front());
    std::vector<std::string> regions;
    regions.reserve(intents.size());
    for (const auto& intent : intents) regions.push_back(regionText(intent));
    return "[" + CommandText::join(regions, ", ") + "]";
}

// A rewritten body line keeps a dimension variable the script declares in
// place of its current value, so the body stays bound to it.
std::string CADCommandLogger::distanceText(VarRef ref, double value) const {
    // A name in the registry is not enough: if the script doesn't assign it in a reachable place,
    // the line would refer to an unknown name, so the number is written instead.
    if (auto name = symbolRegistry_.dimensionVariableName(ref)) {
        if (scriptBuffer_.addressableScriptSymbols().contains(*name)) return *name;
    }
    return S::number(value);
}

// A body the script makes in a loop or a function, or under a name it
// assigns again, is out of reach of the variable: the variable holds another
// object where lines are appended, and a numbered name (post_2 after post)
// none at all. Such a body is written as ref("<name>"); any other name, also
// one the script never writes, stays as it is.
std::string CADCommandLogger::bodyExpr(const std::string& name) const {
    const std::string checked = S::checkedName(name);
    if (scriptBuffer_.addressableScriptSymbols().contains(checked)) return checked;
    const auto declared = scriptBuffer_.declaredScriptSymbols();
    const std::size_t underscore = checked.rfind('_');
    // The suffix must be non-empty, all digits, and follow a declared name. With post declared,
    // post_2 splits at index 4 into post and 2 and is written in ref form; post_ has no digits and
    // post_a has a letter, so neither counts as numbered.
    const bool numbered = underscore != std::string::npos && underscore + 1 < checked.size() &&
                          checked.find_first_not_of("0123456789", underscore + 1) == std::string::npos &&
                          declared.contains(checked.substr(0, underscore));
    return declared.contains(checked) || numbered ? S::refForm(checked) : checked;
}

// ---- Body lines ----

void CADCommandLogger::tryLogExtrusion(const std::string& bodyName, const std::string& planeName,
                                       const RegionIntent& regionIntent, double distance, ExtrusionDirection direction,
                                       std::optional<MeshQuality> quality, double edgeRadius, double offset,
                                       double draftDegrees) {
    // The context line goes in before the body line because the script runs from top to bottom.
    // There is no catching here, so a failure to write the context or the body reaches the caller.
    // New extrusions are written with zero twist and no twist centre, while updateExtrudeCommand
    // takes both from the body.
    if (isSuspended_) return;
    ensureSketchContextLogged();
    appendCommand(S::extrude(bodyName, planeName, regionText(regionIntent), S::number(distance), direction, quality,
                             edgeRadius, 0, std::nullopt, offset, draftDegrees));
}

void CADCommandLogger::tryLogRevolution(const std::string& bodyName, const std::string& planeName,
                                        const RegionIntent& regionIntent, const std::string& axisLineName,
                                        double angleDegrees, std::optional<MeshQuality> quality, double edgeRadius) {
    if (isSuspended_) return;
    ensureSketchContextLogged();
    // The axis is a sketch line and goes through symbolExpr, which falls back to the ref form when
    // the script doesn't assign its name.
    appendCommand(S::revolve(bodyName, planeName, regionText(regionIntent), symbolExpr(axisLineName),
                             S::number(angleDegrees), quality, edgeRadius));
}

void CADCommandLogger::tryLogLoft(const std::string& bodyName, const std::string& startPlaneName,
                                  const std::vector<RegionIntent>& startRegionIntents, const std::string& endPlaneName,
                                  const std::vector<RegionIntent>& endRegionIntents, std::optional<MeshQuality> quality,
                                  double edgeRadius) {
    if (isSuspended_) return;
    ensureSketchContextLogged();
    // Start and end regions are formatted separately, so one side can be a bare region while the
    // other is a list.
    appendCommand(S::loft(bodyName, startPlaneName, formatRegionIntents(startRegionIntents), endPlaneName,
                          formatRegionIntents(endRegionIntents), quality, edgeRadius));
}

void CADCommandLogger::updateExtrudeCommand(const ExtrudedBody& body, const Design& design) {
    // A body without a region recipe can't be expressed as an extrude line, and neither can one
    // whose plane index is out of range; both return quietly and leave the script as it is.
    if (isSuspended_ || !body.regionRecipe) return;
    const auto plane = planeName(design, body.sourcePlaneIndex);
    if (!plane) return;
    // The whole line is built before the script is touched. If a value or name can't be written,
    // the old line stays and catching records the error, which also marks the edits as unrecorded.
    catching([&] {
        const double distance = body.distance(design);
        std::string line = S::extrude(body.name(), *plane, regionText(body.regionRecipe->regionIntent()),
                                      distanceText(body.refDistance, distance), body.direction, body.meshQuality(),
                                      body.edgeRadius, body.twistDegrees, body.twistCenter, body.offset,
                                      body.draftDegrees);
        rewriteBodyLine(body.name(), std::move(line));
    });
}

void CADCommandLogger::updateRevolveCommand(const RevolvedBody& body, const Design& design) {
    // A revolve line also needs the name of its axis, so a body without one is skipped like a body
    // without a recipe.
    if (isSuspended_ || !body.regionRecipe || !body.axisLineName) return;
    const auto plane = planeName(design, body.sourcePlaneIndex);
    if (!plane) return;
    catching([&] {
        const double angle = body.angle(design);
        std::string line = S::revolve(body.name(), *plane, regionText(body.regionRecipe->regionIntent()),
                                      *body.axisLineName, distanceText(body.refAngle, angle), body.meshQuality(),
                                      body.edgeRadius);
        rewriteBodyLine(body.name(), std::move(line));
    });
}

void CADCommandLogger::rewriteBodyLine(const std::string& bodyName, std::string line) {
    // Publishing happens only when a line was replaced. Otherwise a name the script can address
    // returns without an error, and one it can't address throws, which both update methods turn
    // into a recorded error through catching.
    if (scriptBuffer_.replaceCommandForVariable(bodyName, std::move(line))) {
        syncPublishedCommands();
        return;
    }
    // A body a loop or a function makes has no line of its own: rewriting
    // the shared line would change every body it makes.
    if (!scriptBuffer_.addressableScriptSymbols().contains(bodyName)) {
        throw CADCommandLoggerError::unresolvedSymbol("Body '" + bodyName +
                                                      "' has no line of its own in the script to rewrite (a loop "
                                                      "or a function makes it); change it in the script");
    }
}

void CADCommandLogger::setBodyExport(const std::string& bodyName, bool exportBody) {
    if (isSuspended_) return;
    const std::string body = S::checkedName(bodyName);
    // Either form an earlier call wrote goes.
    scriptBuffer_.removeCommandsWithPrefix(body + ".set_export(");
    // The opening bracket ends the match at the full call, so removing the line for post leaves
    // post_2.set_export( alone. Clearing both forms first means repeated calls don't pile up
    // lines, and switching export back on simply leaves none.
    scriptBuffer_.removeCommandsWithPrefix(S::refForm(body) + ".set_export(");
    // Exporting is the default: only a body left out has a line, at the end.
    if (!exportBody) scriptBuffer_.appendCommand(bodyExpr(body) + ".set_export(False)");
    syncPublishedCommands();
}

void CADCommandLogger::logBooleanOp(const std::string& resultName, CSGOperation operation,
                                    const std::vector<std::string>& bodyNames, std::optional<MeshQuality> quality,
                                    BlendMode blendMode, double blendRadius) {
    if (isSuspended_) return;
    // The operands are converted before anything is appended, so one bad name records an error and
    // writes no partial boolean line.
    catching([&] {
        std::vector<std::string> bodies;
        for (const auto& name : bodyNames) bodies.push_back(bodyExpr(name));
        appendCommand(S::booleanOperation(resultName, operation, bodies, quality, blendMode, blendRadius));
    });
}

void CADCommandLogger::tryLogSetColor(const std::string& bodyName, const std::string& hex, const std::string& finish) {
    if (isSuspended_) return;
    // This version lets a failure reach the caller; logSetColor wraps it and records the failure
    // instead.
    ensurePreamble();
    appendCommand(S::setColor(bodyExpr(bodyName), hex, finish));
}

void CADCommandLogger::logSetColor(const std::string& bodyName, const std::string& hex, const std::string& finish) {
    catching([&] { tryLogSetColor(bodyName, hex, finish); });
}

void CADCommandLogger::logSetColor(const std::string& bodyName, const BodyAppearance& appearance) {
    logSetColor(bodyName, appearance.scriptColorText(), rawValue(appearance.finish));
}

void CADCommandLogger::logSection(const std::string& resultName, const std::string& bodyName,
                                  const std::string& planeName) {
    if (isSuspended_) return;
    // Only the source body goes through bodyExpr, since the result name is what this line itself
    // introduces. Errors pass to the caller here and in logProject, whereas offset, transform and
    // instance record them.
    appendCommand(S::section(resultName, bodyExpr(bodyName), planeName));
}

void CADCommandLogger::logProject(const std::string& resultName, const std::string& bodyName,
                                  const std::string& planeName) {
    if (isSuspended_) return;
    appendCommand(S::project(resultName, bodyExpr(bodyName), planeName));
}

void CADCommandLogger::logOffset(const std::string& resultName, const std::string& bodyName, double distance) {
    if (isSuspended_) return;
    catching([&] { appendCommand(S::offset(resultName, bodyExpr(bodyName), distance)); });
}

void CADCommandLogger::logTransform(const std::string& resultName, const std::string& sourceBodyName,
                                    const BodyTransformSpec& spec) {
    if (isSuspended_) return;
    catching([&] { appendCommand(S::transform(resultName, bodyExpr(sourceBodyName), spec)); });
}

void CADCommandLogger::logInstance(const std::string& resultName, const std::string& componentName,
                                   const std::vector<BodyTransformSpec>& specs) {
    if (isSuspended_) return;
    // The component name is passed on as given, without the bodyExpr step that body operands get.
    catching([&] { appendCommand(S::instance(resultName, componentName, specs)); });
}

void CADCommandLogger::appendExportLine(std::string line) {
    // Exports have a region of their own in an open component, separate from the place where
    // appendCommand inserts, so that later body lines still land above them. Outside a component
    // the line simply goes at the end.
    if (componentInsertionActive_) {
        scriptBuffer_.insertIntoExportRegion(line);
    } else {
        scriptBuffer_.appendCommand(std::move(line));
    }
    syncPublishedCommands();
}

void CADCommandLogger::appendExportCommand(const std::string& body, const std::optional<std::string>& name) {
    appendExportLine(S::componentExport(body, name));
}

void CADCommandLogger::appendExportPointCommand(const std::string& anchorName, const std::string& pointVariable) {
    appendExportLine(S::componentExportPoint(anchorName, pointVariable));
}

void CADCommandLogger::logLabelOffset(const std::string& key, double dx, double dy) {
    if (isSuspended_) return;
    catching([&] {
        // The new line is built first, so offsets that can't be written leave the earlier line
        // standing. The removal then matches the quoted key and its comma: moving one label three
        // times leaves one line, and other labels keep theirs.
        std::string line = S::labelOffset(key, dx, dy);
        scriptBuffer_.removeCommandsWithPrefix("cad.label_offset(" + S::pythonStringLiteral(key) + ",");
        syncPublishedCommands();
        appendCommand(std::move(line));
    });
}

// ---- Dimension variables ----

void CADCommandLogger::setDimensionVariableName(VarRef ref, const std::string& name) {
    objectWillChange.send();
    symbolRegistry_.setDimensionVariableName(ref, name);
}

// Failures in building the declaration are not caught here and reach the caller.
void CADCommandLogger::logDimensionVariableDeclaration(const std::string& name, std::optional<double> value,
                                                       bool isFixed, bool isDriving) {
    if (isSuspended_) return;
    std::string line = S::dimensionVariableDeclaration(name, value, isFixed, isDriving);
    ensurePreamble();
    // Only an identical line counts as a duplicate. A declaration of the same name with another
    // value or another flag is still appended.
    if (scriptBuffer_.containsCommandExact(line)) return;
    appendCommand(std::move(line));
}

bool CADCommandLogger::renameDimensionVariable(const std::string& oldName, const std::string& newName) {
    // The new name is written wherever the old one stood: refused before
    // anything changes unless it is a Python name.
    const std::string name(CommandText::trimWhitespaceAndNewlines(newName));
    if (!name.empty()) S::checkedName(name);
    // The registry decides before the script is touched, so a refused rename leaves every line as
    // it was.
    if (!symbolRegistry_.renameDimensionVariable(oldName, newName)) return false;
    objectWillChange.send();
    // Both names are used in trimmed form, so spaces typed around them neither prevent the match
    // nor end up in the script.
    scriptBuffer_.replaceTokenInCommands(CommandText::trimWhitespaceAndNewlines(oldName), name);
    syncPublishedCommands();
    return true;
}

bool CADCommandLogger::deleteDimensionVariable(const std::string& name, Design& design) {
    const std::string trimmed(CommandText::trimWhitespaceAndNewlines(name));
    const auto ref = symbolRegistry_.dimensionVariableRef(trimmed);
    if (!ref) return false;
    // The number replaces the name in the script; a value that cannot be
    // written fails before anything changes.
    const std::string valueText = S::number(design.variables().variableValue(*ref).value_or(0.0));

    // The reference and the value text were taken above because the name can no longer be looked
    // up after this call.
    symbolRegistry_.deleteDimensionVariable(trimmed);
    objectWillChange.send();
    {
        std::lock_guard lock(design.stateLock());
        // The variable stops driving and is then fixed, so the model keeps the value the script
        // now states as a number. The lock covers only this change, not the script edits below.
        design.variables().clearVarDriving(*ref);
        design.variables().fixVar(*ref);
    }
    // The declaration has to go before the replacement, which would otherwise put a number where
    // the assigned name stands. For a variable w worth 4, its declaration and update entries
    // disappear first, and then each remaining w becomes the text for 4.
    scriptBuffer_.removeVariableDeclarationCommands(trimmed);
    // An update of the variable's value would name a number once the uses
    // are replaced: those entries go first.
    scriptBuffer_.removeUpdateEntries(trimmed);
    scriptBuffer_.replaceTokenInCommands(trimmed, valueText);
    syncPublishedCommands();
    return true;
}

bool CADCommandLogger::setDimensionVariableFixed(const std::string& name, bool isFixed, Design& design) {
    const auto ref = symbolRegistry_.dimensionVariableRef(name);
    if (!ref) return false;
    {
        std::lock_guard lock(design.stateLock());
        if (isFixed) {
            // Fixing also ends the driving role, but unfixing only releases the variable and does
            // not make it driving again. No script line is written in either case.
            design.variables().clearVarDriving(*ref);
            design.variables().fixVar(*ref);
        } else {
            design.variables().unfixVar(*ref);
        }
    }
    objectWillChange.send();
    return true;
}

bool CADCommandLogger::setDimensionVariableValue(const std::string& name, double value, Design& design) {
    const auto ref = symbolRegistry_.dimensionVariableRef(name);
    if (!ref) return false;
    std::optional<std::string> line;
    // The line is built before the value is set, so a number that can't be written throws while
    // the model is still unchanged. While suspended no line is made, yet the value is still set
    // and the call returns true.
    if (!isSuspended_) line = S::update({{name, "\"value\": " + S::number(value)}});
    design.variables().setVariableValue(*ref, value);
    if (line) {
        ensurePreamble();
        appendCommand(std::move(*line));
    }
    objectWillChange.send();
    return true;
}

bool CADCommandLogger::updateDimensionCommand(const std::string& matchingPrefix, std::string line,
                                              const std::string& usedVariable) {
    if (isSuspended_) return false;
    // The prefix is copied now because the line is moved away in the next statement.
    const std::string newPrefix = line.substr(0, std::min(line.size(), matchingPrefix.size()));
    if (!scriptBuffer_.replaceCommandWithPrefix(matchingPrefix, std::move(line))) return false;
    // The move finds the line again by the old prefix, so it runs only if the new line still
    // begins with it. It places the variable's declaration above the line, since Python needs the
    // name assigned before it is used.
    if (!usedVariable.empty() && newPrefix == matchingPrefix) {
        scriptBuffer_.moveVariableDeclarationAbove(usedVariable, matchingPrefix);
    }
    objectWillChange.send();
    syncPublishedCommands();
    return true;
}

}  // namespace brenmoor
