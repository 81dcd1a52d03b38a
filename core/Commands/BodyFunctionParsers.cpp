/*
 * Turns the arguments of the script's body functions into CADCommand values; no design is touched,
 * and names of planes, axes and bodies are passed on as text to be resolved when the command runs.
 * Each parser first demands the variable the result is assigned to, then takes its arguments in
 * turn and packs them into one command. A parser either returns a command or throws, and never
 * returns an empty optional. The code relies on fail() not returning: the pointer just tested is
 * dereferenced right after it. Limits that need only the number are checked here, those that need
 * a body at execution.
 */
#include "Commands/BodyFunctionParsers.hpp"

#include <cmath>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/ArgumentValueReader.hpp"
#include "Commands/BodySizeBounds.hpp"
#include "Commands/BooleanBlendRules.hpp"
#include "Commands/CADCommandArguments.hpp"
#include "Commands/CommandStatementParser.hpp"
#include "Commands/RegionArgumentReader.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

using namespace CADCommandArguments;

namespace {

using Rules = ArgumentNumberRules;

// A rounded edge's radius: 0 (none) when absent.
double edgeRadius(const ArgumentMap& args, std::string_view function) {
    // An absent argument gives no number and becomes 0, which then passes through the same check
    // as a written radius.
    const double radius = Rules::finite(keyword(args, "edge_radius"), {function, "edge_radius"}).value_or(0.0);
    BodySizeBounds::checkEdgeRadius(function, radius);
    return radius;
}

// A dimension argument: a number that is not finite is refused here; a
// variable or an expression is checked when the command runs.
CommandValue dimensionArgument(const std::string& text, ArgumentNumberRules::Where where) {
    // The result is dropped on purpose: the call is made for the refusal it raises, which names
    // the function and argument in where.
    if (Rules::isNonFiniteNumber(text)) Rules::finite(&text, where);
    return CommandStatementParser::parseDimensionValueToken(text);
}

// Turns of a twisted extrusion, in degrees: a few turns make a part; beyond
// the bound the mesh would stand for another shape.
double twistDegrees(const ArgumentMap& args) {
    const double twist = Rules::finite(keyword(args, "twist"), {"extrude", "twist"}).value_or(0.0);
    // The sign only gives the sense of turning, so the bound is on the absolute value: -23400, 65
    // turns, is refused like 23400. The message writes the bound out as 64 turns, 64 x 360 = 23040
    // degrees, and has to change together with the constant.
    if (std::abs(twist) > Rules::largestTwistDegrees) {
        refuseValue("extrude(): twist " + NumericFormatting::serialize(twist) +
                    " turns the profile more than 64 times; give a twist of at most 23040 degrees");
    }
    return twist;
}

// The draft in degrees, 0 when absent; the default is checked like a written value.
double draftDegrees(const ArgumentMap& args) {
    const double draft = Rules::finite(keyword(args, "draft"), {"extrude", "draft"}).value_or(0.0);
    BodySizeBounds::checkDraft(draft);
    return draft;
}

}  // namespace

// Plane, region, distance and direction have positions 0 to 3; the remaining arguments are read by
// keyword. They are checked in the order they are read, so the first bad one decides the message.
std::optional<CADCommand> BodyFunctionParsers::parseExtrude(const VariableName& variableName, const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "extrude() requires variable assignment");
    const auto* plane = lookup(args, "plane", 0);
    if (!plane) fail("extrude() requires plane parameter");
    const auto* regionText = lookup(args, "region", 1);
    if (!regionText) fail("extrude() requires region=region(...) parameter");
    RegionIntent region = RegionArgumentReader::parseRegionIntent(*regionText, "region");
    const auto* distanceText = lookup(args, "distance", 2);
    if (!distanceText) fail("extrude() requires distance parameter");
    CommandValue distance = dimensionArgument(*distanceText, {"extrude", "distance"});
    // Only a distance written as a number can be measured now. A variable or an expression is
    // another alternative of the value and passes by.
    if (const auto* number = std::get_if<double>(&distance)) BodySizeBounds::checkExtrusionDistance(*number);
    ExtrusionDirection direction = ExtrusionDirection::positive;
    if (const auto* directionText = lookup(args, "direction", 3)) {
        // Case does not matter, so "Symmetric" is read as symmetric; the error quotes the text as
        // it was written.
        const auto parsed = fromRaw<ExtrusionDirection>(CommandText::lowercased(*directionText));
        if (!parsed) {
            fail("Unknown extrusion direction '" + *directionText + "'. Must be positive, negative, or symmetric.");
        }
        direction = *parsed;
    }
    // Stays empty when not given, so the command can tell a missing centre from one placed at (0,
    // 0).
    std::optional<Eigen::Vector2d> twistCenter;
    if (const auto* center = keyword(args, "twist_center")) {
        twistCenter = Rules::point2(*center, {"extrude", "twist_center"});
    }
    const double offset = Rules::finite(keyword(args, "offset"), {"extrude", "offset"}).value_or(0.0);
    BodySizeBounds::checkExtrusionOffset(offset);
    // A braced list is evaluated from left to right, so a bad edge_radius is reported before a bad
    // twist, and that before a bad draft. The offset was read above and comes ahead of them all.
    return CADCommand(CADCommand::Extrude{name, *plane, std::move(region), std::move(distance), direction,
                                          quality(args), exportFlag(keyword(args, "export")),
                                          edgeRadius(args, "extrude"), twistDegrees(args), twistCenter, offset,
                                          draftDegrees(args)});
}

std::optional<CADCommand> BodyFunctionParsers::parseRevolve(const VariableName& variableName, const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "revolve() requires variable assignment");
    const auto* plane = lookup(args, "plane", 0);
    if (!plane) fail("revolve() requires plane parameter");
    const auto* regionText = lookup(args, "region", 1);
    if (!regionText) fail("revolve() requires region=region(...) parameter");
    RegionIntent region = RegionArgumentReader::parseRegionIntent(*regionText, "region");
    // The axis is read by keyword alone, as position 2 belongs to the angle. It stays a name here;
    // executeRevolve looks up the line.
    const auto* axis = keyword(args, "axis");
    if (!axis) fail("revolve() requires axis parameter");
    const auto* angleText = lookup(args, "angle", 2);
    if (!angleText) fail("revolve() requires angle parameter");
    CommandValue angle = dimensionArgument(*angleText, {"revolve", "angle"});
    // The checks apply to a written number only; an angle given by a variable has no value yet.
    if (const auto* number = std::get_if<double>(&angle)) {
        // A revolution of no angle is no body.
        if (*number == 0) refuseValue("revolve(): angle must not be 0");
        // Comes after the test for 0, so that a zero angle gets its own message.
        Rules::requireWithinRange(*number, {"revolve", "angle"});
    }
    return CADCommand(CADCommand::Revolve{name, *plane, std::move(region), *axis, std::move(angle), quality(args),
                                          exportFlag(keyword(args, "export")), edgeRadius(args, "revolve")});
}

// All arguments go by keyword, so a start and an end cannot be swapped by position. Each side
// takes a list of regions, which executeLoft unites into one profile.
std::optional<CADCommand> BodyFunctionParsers::parseLoft(const VariableName& variableName, const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "loft() requires variable assignment");
    const auto* startPlane = keyword(args, "start_plane");
    if (!startPlane) fail("loft() requires start_plane parameter");
    const auto* endPlane = keyword(args, "end_plane");
    if (!endPlane) fail("loft() requires end_plane parameter");
    const auto* startRegion = keyword(args, "start_region");
    if (!startRegion) fail("loft() requires start_region=region(...) parameter");
    // Read before end_region is looked for: a malformed start region is reported even when the end
    // region is missing.
    auto startIntents = RegionArgumentReader::parseRegionIntentList(*startRegion, "start_region");
    const auto* endRegion = keyword(args, "end_region");
    if (!endRegion) fail("loft() requires end_region=region(...) parameter");
    auto endIntents = RegionArgumentReader::parseRegionIntentList(*endRegion, "end_region");
    return CADCommand(CADCommand::Loft{name, *startPlane, std::move(startIntents), *endPlane, std::move(endIntents),
                                       quality(args), exportFlag(keyword(args, "export")), edgeRadius(args, "loft")});
}

std::optional<CADCommand> BodyFunctionParsers::parseMultiLoft(const VariableName& variableName,
                                                              const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "multi_loft() requires variable assignment");
    const auto* planesText = keyword(args, "planes");
    if (!planesText) fail("multi_loft() requires planes=[...] parameter");
    auto planes = ArgumentValueReader::parseNameList(*planesText);
    const auto* regionsText = keyword(args, "regions");
    if (!regionsText) fail("multi_loft() requires regions=[region(...), ...] parameter");
    auto regions = RegionArgumentReader::parseRegionIntentList(*regionsText, "regions");
    // Tested before the counts are compared, because one plane with one region would pass that
    // comparison.
    if (planes.size() < 2) fail("multi_loft() requires at least 2 planes");
    // Plane i is paired with region i when the loft is built, so 3 planes with 2 regions are
    // refused here with both counts in the message.
    if (planes.size() != regions.size()) {
        fail("multi_loft() requires one region per plane (" + std::to_string(planes.size()) + " planes, " +
             std::to_string(regions.size()) + " regions)");
    }
    return CADCommand(CADCommand::MultiLoft{name, std::move(planes), std::move(regions), quality(args),
                                            exportFlag(keyword(args, "export")), edgeRadius(args, "multi_loft")});
}

std::optional<CADCommand> BodyFunctionParsers::parseBooleanOp(const VariableName& variableName, CSGOperation operation,
                                                              const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "Boolean operation requires variable assignment");
    std::vector<std::string> bodies;
    // Takes positional arguments until the first gap: with a, b and c the positions 0, 1 and 2 are
    // filled, and position 3 ends the loop. Keywords such as blend are fetched separately below.
    for (int index = 0;; ++index) {
        const auto* body = position(args, index);
        if (!body) break;
        bodies.push_back(trimmed(*body));
    }
    if (bodies.size() < 2) fail("Boolean operation requires at least 2 body references");
    BlendMode blend = BlendMode::sharp;
    if (const auto* blendText = keyword(args, "blend")) {
        const auto parsed = fromRaw<BlendMode>(CommandText::lowercased(*blendText));
        if (!parsed) fail("Unknown blend mode '" + *blendText + "'. Must be sharp, smooth, or chamfer.");
        blend = *parsed;
    }
    double radius = 0;
    if (const auto* radiusText = keyword(args, "radius")) {
        // The operation's own word completes the function name in messages, in the same form
        // executeBooleanOp uses for its check.
        const std::string function = "bool_" + std::string(rawValue(operation));
        const auto parsed = Rules::finite(radiusText, {function, "radius"});
        if (!parsed) fail("Boolean blend radius must be numeric");
        // Looks at the number alone; whether the radius suits the operands is decided in
        // executeBooleanOp, where their fields exist.
        BodySizeBounds::checkBlendRadiusArgument(function, *parsed);
        radius = *parsed;
    }
    // Count, mode and radius are judged together, so this waits until all three are known. It also
    // runs on the defaults, sharp with radius 0.
    BooleanBlendRules::validate(static_cast<int>(bodies.size()), blend, radius,
                                [](const std::string& message) { return CADCommandError::parseError(message); });
    return CADCommand(CADCommand::Boolean{
        name, operation, std::move(bodies), quality(args), exportFlag(keyword(args, "export")), blend, radius});
}

std::optional<CADCommand> BodyFunctionParsers::parseOffset(const VariableName& variableName, const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "offset() requires variable assignment");
    const auto* body = lookup(args, "body", 0);
    if (!body) fail("offset() requires body parameter");
    // The distance must be a plain number, not a variable as in extrude(), since it does not go
    // through dimensionArgument. A missing argument yields no number and ends in the same message
    // as the test below.
    const auto distance = Rules::finite(lookup(args, "distance", 1), {"offset", "distance"});
    if (!distance) fail("offset() requires numeric distance parameter");
    BodySizeBounds::checkOffsetDistance(*distance);
    return CADCommand(CADCommand::Offset{name, trimmed(*body), *distance});
}

}  // namespace brenmoor
