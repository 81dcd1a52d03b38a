/*
 * Turns the arguments of the component script functions into CADCommand values. Each parser looks
 * its arguments up as text, stops through fail when a required one is absent, trims the text it
 * keeps and wraps the result in the matching command struct. References to bodies, anchors,
 * instances and targets stay text, and nothing here checks that they exist. Numbers, points and
 * directions are converted through ArgumentNumberRules, which is told the function and argument
 * each value belongs to. The parsers share no state and can run in any order.
 */
#include "Commands/ComponentFunctionParsers.hpp"

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/CADCommandArguments.hpp"

namespace brenmoor {

using namespace CADCommandArguments;

namespace {

// Component names are trimmed of blanks but keep line breaks.
std::string blankTrimmed(const std::string& text) { return std::string(CommandText::trimWhitespace(text)); }

// An argument of blanks counts as not given: a label of two spaces trims to an empty string and
// becomes nullopt, so the command holds either real text or nothing.
std::optional<std::string> nonEmpty(std::string text) {
    if (text.empty()) return std::nullopt;
    return text;
}

using Rules = ArgumentNumberRules;

// An absent offset means no shift, (0, 0, 0). The function name is passed in because
// mate_coincident and mate_align share this helper.
Eigen::Vector3d offsetOrZero(const ArgumentMap& args, std::string_view function) {
    if (const auto* offset = keyword(args, "offset")) return Rules::point3(*offset, {function, "offset"});
    return {0, 0, 0};
}

}  // namespace

std::optional<CADCommand> ComponentFunctionParsers::parseComponentBegin(const ArgumentMap& args) {
    const auto* nameText = keyword(args, "name");
    // A missing name and one made of blanks both end up as an empty string, so the one check below
    // refuses both.
    const std::string name = nameText ? blankTrimmed(*nameText) : std::string();
    if (name.empty()) fail("component requires a name");
    const auto* label = keyword(args, "label");
    return CADCommand(CADCommand::ComponentBegin{name, label ? nonEmpty(blankTrimmed(*label)) : std::nullopt});
}

std::optional<CADCommand> ComponentFunctionParsers::parseComponentExport(const ArgumentMap& args) {
    const auto* body = lookup(args, "body", 0);
    // The return below dereferences body, so this relies on fail not returning. The same goes for
    // the other required arguments in these parsers.
    if (!body) fail("export() requires a body");
    const auto* exportName = lookup(args, "name", 1);
    return CADCommand(CADCommand::ComponentExport{
        blankTrimmed(*body), exportName ? nonEmpty(blankTrimmed(*exportName)) : std::nullopt});
}

std::optional<CADCommand> ComponentFunctionParsers::parseComponentExportPoint(const ArgumentMap& args) {
    const auto* anchor = lookup(args, "anchor", 0);
    if (!anchor) fail("export_point() requires an anchor name");
    const auto* point = lookup(args, "point", 1);
    if (!point) fail("export_point() requires a point");
    return CADCommand(CADCommand::ComponentExportPoint{blankTrimmed(*anchor), blankTrimmed(*point)});
}

std::optional<CADCommand> ComponentFunctionParsers::parseInstance(const VariableName& variableName,
                                                                  const ArgumentMap& args) {
    // An instance is known by the variable it is assigned to, so a call without an assignment is
    // refused before its arguments are looked at.
    const auto& name = requireAssignment(variableName, "instance() requires variable assignment");
    const auto* component = lookup(args, "component", 0);
    if (!component) fail("instance() requires a component");

    // Placement steps always in this order: scale, rotate, mirror, translate.
    std::vector<BodyTransformSpec> specs;
    // Translate comes last so that its distance is not scaled: with scale 2 and translate (10, 0,
    // 0) the point (1, 0, 0) lands at (12, 0, 0), while translating first would give (22, 0, 0).
    // Without any placement argument the list stays empty.
    if (const auto* scaleText = keyword(args, "scale")) {
        const auto factor = Rules::finite(scaleText, {"instance", "scale"});
        if (!factor) fail("instance() scale must be numeric");
        // A factor of 0 flattens every part to nothing; a tiny one leaves
        // nothing to mesh.
        if (*factor == 0) refuseValue("instance() scale must not be 0");
        // Runs after the test for 0, so that 0 keeps its own message and this rule sees only other
        // finite factors.
        Rules::requireScaleFactor(*factor, {"instance", "scale"});
        // One factor serves all three axes, 2 becoming (2, 2, 2), so the proportions of the
        // component are kept.
        specs.push_back(BodyTransformSpec::scale({*factor, *factor, *factor}));
    }
    // The axis switches the rotation on: angle and center are read only in this branch. An absent
    // angle counts as 0 and an absent center as the origin.
    if (const auto* axisText = keyword(args, "axis")) {
        const Eigen::Vector3d axis = Rules::direction3(*axisText, {"instance", "axis"});
        const double angle = Rules::finite(keyword(args, "angle"), {"instance", "angle"}).value_or(0.0);
        Eigen::Vector3d center(0, 0, 0);
        if (const auto* centerText = keyword(args, "center"))
            center = Rules::point3(*centerText, {"instance", "center"});
        specs.push_back(BodyTransformSpec::rotate(axis, angle, center));
    }
    if (const auto* mirror = keyword(args, "mirror")) specs.push_back(BodyTransformSpec::mirror(blankTrimmed(*mirror)));
    if (const auto* translate = keyword(args, "translate")) {
        specs.push_back(BodyTransformSpec::translate(Rules::point3(*translate, {"instance", "translate"})));
    }
    return CADCommand(CADCommand::Instance{name, blankTrimmed(*component), std::move(specs)});
}

std::optional<CADCommand> ComponentFunctionParsers::parseMateCoincident(const ArgumentMap& args) {
    const auto* instance = lookup(args, "instance", 0);
    if (!instance) fail("mate_coincident() requires an instance");
    const auto* anchor = lookup(args, "anchor", 1);
    if (!anchor) fail("mate_coincident() requires an anchor name");
    const auto* target = lookup(args, "target", 2);
    if (!target) fail("mate_coincident() requires a target point");
    return CADCommand(CADCommand::MateCoincident{
        blankTrimmed(*instance), blankTrimmed(*anchor), blankTrimmed(*target), offsetOrZero(args, "mate_coincident")});
}

std::optional<CADCommand> ComponentFunctionParsers::parseMate(const ArgumentMap& args) {
    const auto* instance = lookup(args, "instance", 0);
    if (!instance) fail("mate() requires an instance");
    const auto* anchor = lookup(args, "anchor", 1);
    if (!anchor) fail("mate() requires an anchor name");
    const auto* target = lookup(args, "target", 2);
    if (!target) fail("mate() requires a target point");
    return CADCommand(CADCommand::Mate{blankTrimmed(*instance), blankTrimmed(*anchor), blankTrimmed(*target)});
}

// Takes its arguments by keyword only, whereas the other mates also give lookup a position.
// Anchors and targets are each required as a pair.
std::optional<CADCommand> ComponentFunctionParsers::parseMateAlign(const ArgumentMap& args) {
    const auto* instance = keyword(args, "instance");
    if (!instance) fail("mate_align() requires an instance");
    const auto* anchor1 = keyword(args, "anchor1");
    const auto* anchor2 = keyword(args, "anchor2");
    if (!anchor1 || !anchor2) fail("mate_align() requires anchor1 and anchor2");
    const auto* target1 = keyword(args, "target1");
    const auto* target2 = keyword(args, "target2");
    if (!target1 || !target2) fail("mate_align() requires target1 and target2");
    return CADCommand(CADCommand::MateAlign{blankTrimmed(*instance), blankTrimmed(*anchor1), blankTrimmed(*anchor2),
                                            blankTrimmed(*target1), blankTrimmed(*target2),
                                            offsetOrZero(args, "mate_align")});
}

}  // namespace brenmoor
