// The body-command writer: lines for bodies, exports and labels.

#include "Commands/CADBodyCommandWriter.hpp"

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

// Gives the plane's name in lower case, as the rewritten lines spell it. An index outside the
// names gives none, which the update methods take as a reason to leave the script alone.
std::optional<std::string> planeName(const Design& design, int index) {
    const auto& names = design.referenceSystem().names();
    if (index < 0 || static_cast<std::size_t>(index) >= names.size()) return std::nullopt;
    return CommandText::lowercased(names[index]);
}

}  // namespace

// The addressable symbols are fetched once, so all names inside one intent are judged against the
// same set.
std::string CADBodyCommandWriter::regionText(const RegionIntent& intent) const {
    const auto declared = logger_.scriptBuffer().addressableScriptSymbols();
    return S::regionIntent(intent, [&](const std::string& name) { return logger_.symbolExpr(name, declared); });
}

// A single region is written bare and several as a list: regions a and b give [a, b]. No regions
// at all give [].
std::string CADBodyCommandWriter::formatRegionIntents(const std::vector<RegionIntent>& intents) const {
    if (intents.size() == 1) return regionText(intents.front());
    std::vector<std::string> regions;
    regions.reserve(intents.size());
    for (const auto& intent : intents) regions.push_back(regionText(intent));
    // Built by appending: GCC 12 takes a literal added to a temporary string for an overlapping copy (-Wrestrict) at -O3.
    std::string text = "[";
    text += CommandText::join(regions, ", ");
    text += ']';
    return text;
}

// A rewritten body line keeps a dimension variable the script declares in
// place of its current value, so the body stays bound to it.
std::string CADBodyCommandWriter::distanceText(VarRef ref, double value) const {
    // Both conditions must hold: the registry knows a name for the reference, and the script
    // declares that name where it can be addressed. Otherwise the current value is written as a
    // number.
    if (auto name = logger_.symbolRegistry().dimensionVariableName(ref)) {
        if (logger_.scriptBuffer().addressableScriptSymbols().contains(*name)) return *name;
    }
    return S::number(value);
}

// A body the script makes in a loop or a function, or under a name it
// assigns again, is out of reach of the variable: the variable holds another
// object where lines are appended, and a numbered name (post_2 after post)
// none at all. Such a body is written as ref("<name>"); any other name, also
// one the script never writes, stays as it is.
std::string CADBodyCommandWriter::bodyExpr(const std::string& name) const {
    const std::string checked = S::checkedName(name);
    if (logger_.scriptBuffer().addressableScriptSymbols().contains(checked)) return checked;
    const auto declared = logger_.scriptBuffer().declaredScriptSymbols();
    const std::size_t underscore = checked.rfind('_');
    // For post_2 the digits after the last underscore are "2" and the part before it, post, is
    // declared, so the name counts as numbered. A name such as post_ or post_2b does not.
    const bool numbered = underscore != std::string::npos && underscore + 1 < checked.size() &&
                          checked.find_first_not_of("0123456789", underscore + 1) == std::string::npos &&
                          declared.contains(checked.substr(0, underscore));
    // The || binds tighter than the ?:, so either condition alone leads to the ref form.
    return declared.contains(checked) || numbered ? S::refForm(checked) : checked;
}

// ---- Body lines ----

void CADBodyCommandWriter::tryLogExtrusion(const std::string& bodyName, const std::string& planeName,
                                           const RegionIntent& regionIntent, double distance,
                                           ExtrusionDirection direction, std::optional<MeshQuality> quality,
                                           double edgeRadius, double offset, double draftDegrees) {
    if (logger_.isSuspended()) return;
    // Comes before the line's text is built, because regionText resolves names against the symbols
    // the script holds at that moment.
    logger_.ensureSketchContextLogged();
    // A new line carries the distance as a plain number and no twist (0 degrees, no centre).
    // updateExtrudeCommand later writes both from the body itself.
    logger_.appendCommand(S::extrude(bodyName, planeName, regionText(regionIntent), S::number(distance), direction,
                                     quality, edgeRadius, 0, std::nullopt, offset, draftDegrees));
}

// Writes the angle as a plain number; a later updateRevolveCommand puts the dimension variable in
// its place where the script declares one.
void CADBodyCommandWriter::tryLogRevolution(const std::string& bodyName, const std::string& planeName,
                                            const RegionIntent& regionIntent, const std::string& axisLineName,
                                            double angleDegrees, std::optional<MeshQuality> quality,
                                            double edgeRadius) {
    if (logger_.isSuspended()) return;
    logger_.ensureSketchContextLogged();
    logger_.appendCommand(S::revolve(bodyName, planeName, regionText(regionIntent), logger_.symbolExpr(axisLineName),
                                     S::number(angleDegrees), quality, edgeRadius));
}

// Each end has its own plane and its own region list, formatted independently: one start region
// and two end regions give a bare region and a bracketed list in the same line.
void CADBodyCommandWriter::tryLogLoft(const std::string& bodyName, const std::string& startPlaneName,
                                      const std::vector<RegionIntent>& startRegionIntents,
                                      const std::string& endPlaneName,
                                      const std::vector<RegionIntent>& endRegionIntents,
                                      std::optional<MeshQuality> quality, double edgeRadius) {
    if (logger_.isSuspended()) return;
    logger_.ensureSketchContextLogged();
    logger_.appendCommand(S::loft(bodyName, startPlaneName, formatRegionIntents(startRegionIntents), endPlaneName,
                                  formatRegionIntents(endRegionIntents), quality, edgeRadius));
}

// Builds the whole line anew from the body's present state, so a parameter left out of this call
// would vanish from the script at the next edit. A body without a region recipe or a named plane
// keeps its line untouched.
void CADBodyCommandWriter::updateExtrudeCommand(const ExtrudedBody& body, const Design& design) {
    if (logger_.isSuspended() || !body.regionRecipe) return;
    const auto plane = planeName(design, body.sourcePlaneIndex);
    if (!plane) return;
    // Both building the line and rewriteBodyLine run inside catching, so the error thrown for a
    // body without a line of its own is raised there.
    logger_.catching([&] {
        const double distance = body.distance(design);
        std::string line = S::extrude(body.name(), *plane, regionText(body.regionRecipe->regionIntent()),
                                      distanceText(body.refDistance, distance), body.direction, body.meshQuality(),
                                      body.edgeRadius, body.twistDegrees, body.twistCenter, body.offset,
                                      body.draftDegrees);
        rewriteBodyLine(body.name(), std::move(line));
    });
}

// Besides the recipe, the axis line's name is required: without it there is no text for the axis
// argument, and the existing line stays.
void CADBodyCommandWriter::updateRevolveCommand(const RevolvedBody& body, const Design& design) {
    if (logger_.isSuspended() || !body.regionRecipe || !body.axisLineName) return;
    const auto plane = planeName(design, body.sourcePlaneIndex);
    if (!plane) return;
    logger_.catching([&] {
        const double angle = body.angle(design);
        std::string line = S::revolve(body.name(), *plane, regionText(body.regionRecipe->regionIntent()),
                                      *body.axisLineName, distanceText(body.refAngle, angle), body.meshQuality(),
                                      body.edgeRadius);
        rewriteBodyLine(body.name(), std::move(line));
    });
}

// Has three outcomes: the body's line is replaced and published; no line is found but the name is
// addressable, and the script stays as it is; or the name is not addressable and an error is
// thrown.
void CADBodyCommandWriter::rewriteBodyLine(const std::string& bodyName, std::string line) {
    if (logger_.scriptBuffer().replaceCommandForVariable(bodyName, std::move(line))) {
        // Each change this class makes straight on the script buffer is followed by this sync;
        // lines added through the logger's appendCommand are not.
        logger_.syncPublishedCommands();
        return;
    }
    // A body a loop or a function makes has no line of its own: rewriting
    // the shared line would change every body it makes.
    if (!logger_.scriptBuffer().addressableScriptSymbols().contains(bodyName)) {
        throw CADCommandLoggerError::unresolvedSymbol("Body '" + bodyName +
                                                      "' has no line of its own in the script to rewrite (a loop "
                                                      "or a function makes it); change it in the script");
    }
}

// Removes earlier lines before writing, so repeated calls leave at most one line for the body, and
// a call with true leaves none.
void CADBodyCommandWriter::setBodyExport(const std::string& bodyName, bool exportBody) {
    if (logger_.isSuspended()) return;
    const std::string body = S::checkedName(bodyName);
    // Either form an earlier call wrote goes.
    logger_.scriptBuffer().removeCommandsWithPrefix(body + ".set_export(");
    // The prefix runs up to the opening bracket, so removing the lines of post does not touch
    // those of post_2.
    logger_.scriptBuffer().removeCommandsWithPrefix(S::refForm(body) + ".set_export(");
    // Exporting is the default: only a body left out has a line, at the end.
    if (!exportBody) logger_.scriptBuffer().appendCommand(bodyExpr(body) + ".set_export(False)");
    logger_.syncPublishedCommands();
}

// Removes only lines that turn the export off and reports whether there was one, where
// setBodyExport clears lines with either value and reports nothing.
bool CADBodyCommandWriter::takeBackExportLeftOut(const std::string& bodyName) {
    if (logger_.isSuspended()) return false;
    const std::string body = S::checkedName(bodyName);
    auto& buffer = logger_.scriptBuffer();
    const std::string forms[] = {body + ".set_export(False)", S::refForm(body) + ".set_export(False)"};
    bool found = false;
    // Goes through both forms without stopping at the first match, as the script may hold the
    // plain name and the ref form side by side.
    for (const auto& form : forms) {
        // Testing before removing is what makes the returned value tell whether a line was there.
        if (!buffer.containsCommandWithPrefix(form)) continue;
        buffer.removeCommandsWithPrefix(form);
        found = true;
    }
    if (found) logger_.syncPublishedCommands();
    return found;
}

// The operands keep the order they were given in, and each goes through bodyExpr by itself, so one
// line can mix plain names and ref forms.
void CADBodyCommandWriter::logBooleanOp(const std::string& resultName, CSGOperation operation,
                                        const std::vector<std::string>& bodyNames, std::optional<MeshQuality> quality,
                                        BlendMode blendMode, double blendRadius) {
    if (logger_.isSuspended()) return;
    logger_.catching([&] {
        std::vector<std::string> bodies;
        for (const auto& name : bodyNames) bodies.push_back(bodyExpr(name));
        logger_.appendCommand(S::booleanOperation(resultName, operation, bodies, quality, blendMode, blendRadius));
    });
}

void CADBodyCommandWriter::tryLogSetColor(const std::string& bodyName, const std::string& hex,
                                          const std::string& finish) {
    if (logger_.isSuspended()) return;
    // The line names a body, a colour and a finish but nothing from a sketch, so the preamble is
    // enough here and no sketch context is asked for.
    logger_.ensurePreamble();
    logger_.appendCommand(S::setColor(bodyExpr(bodyName), hex, finish));
}

// Runs tryLogSetColor inside catching; callers that want to see a failure themselves call
// tryLogSetColor directly. The check for suspended logging happens in there too.
void CADBodyCommandWriter::logSetColor(const std::string& bodyName, const BodyAppearance& appearance) {
    logger_.catching([&] { tryLogSetColor(bodyName, appearance.scriptColorText(), rawValue(appearance.finish)); });
}

// Inside this method planeName is the parameter, which hides the helper function of the same name
// above; the text is written as given. The line is built outside catching, so an exception from
// bodyExpr reaches the caller.
void CADBodyCommandWriter::logSection(const std::string& resultName, const std::string& bodyName,
                                      const std::string& planeName) {
    if (logger_.isSuspended()) return;
    logger_.appendCommand(S::section(resultName, bodyExpr(bodyName), planeName));
}

// Works like logSection, also in letting exceptions through to the caller.
void CADBodyCommandWriter::logProject(const std::string& resultName, const std::string& bodyName,
                                      const std::string& planeName) {
    if (logger_.isSuspended()) return;
    logger_.appendCommand(S::project(resultName, bodyExpr(bodyName), planeName));
}

void CADBodyCommandWriter::logOffset(const std::string& resultName, const std::string& bodyName, double distance) {
    if (logger_.isSuspended()) return;
    // bodyExpr is called inside the lambda, so a failure over the body's name is raised within
    // catching as well.
    logger_.catching([&] { logger_.appendCommand(S::offset(resultName, bodyExpr(bodyName), distance)); });
}

// Only the source goes through bodyExpr, since it must refer to an existing body; the result's
// name is handed over unchanged.
void CADBodyCommandWriter::logTransform(const std::string& resultName, const std::string& sourceBodyName,
                                        const BodyTransformSpec& spec) {
    if (logger_.isSuspended()) return;
    logger_.catching([&] { logger_.appendCommand(S::transform(resultName, bodyExpr(sourceBodyName), spec)); });
}

// The component's name is not a body's, so it skips bodyExpr. All transforms go into one line,
// however many there are.
void CADBodyCommandWriter::logInstance(const std::string& resultName, const std::string& componentName,
                                       const std::vector<BodyTransformSpec>& specs) {
    if (logger_.isSuspended()) return;
    logger_.catching([&] { logger_.appendCommand(S::instance(resultName, componentName, specs)); });
}

// While a component is being inserted, the line goes into the script's export region and not
// through the ordinary append; either way the change is published at the end.
void CADBodyCommandWriter::appendExportLine(std::string line) {
    if (logger_.componentInsertionActive()) {
        logger_.scriptBuffer().insertIntoExportRegion(line);
    } else {
        logger_.scriptBuffer().appendCommand(std::move(line));
    }
    logger_.syncPublishedCommands();
}

void CADBodyCommandWriter::appendExportCommand(const std::string& body, const std::optional<std::string>& name) {
    // The line is moved only in the last step, because it is still needed there when
    // replaceBodyExport finds nothing to replace.
    std::string line = S::componentExport(body, name);
    // A body already exported is named anew in its own line: a second line
    // would export it twice.
    if (logger_.scriptBuffer().replaceBodyExport(body, line)) {
        // This path returns before appendExportLine, so it has to sync by itself.
        logger_.syncPublishedCommands();
        return;
    }
    appendExportLine(std::move(line));
}

// Takes the same route as a new body export, so a point also lands in the export region during a
// component insertion.
void CADBodyCommandWriter::appendExportPointCommand(const std::string& anchorName, const std::string& pointVariable) {
    appendExportLine(S::componentExportPoint(anchorName, pointVariable));
}

// Keeps one line per label: earlier lines for the key go, then the new offset is appended.
void CADBodyCommandWriter::logLabelOffset(const std::string& key, double dx, double dy) {
    if (logger_.isSuspended()) return;
    logger_.catching([&] {
        // Built before anything is removed, so a failure here leaves the earlier line in place.
        std::string line = S::labelOffset(key, dx, dy);
        // The quoted key and the comma close the prefix, so moving the label d1 does not remove
        // the line of d10.
        logger_.scriptBuffer().removeCommandsWithPrefix("cad.label_offset(" + S::pythonStringLiteral(key) + ",");
        logger_.syncPublishedCommands();
        logger_.appendCommand(std::move(line));
    });
}

}  // namespace brenmoor
