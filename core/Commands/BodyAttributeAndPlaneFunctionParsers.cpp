/*
 * Builds one command from the argument texts of a script call that sets a body's attributes,
 * transforms or deletes it, or makes a plane, section or projection. A missing argument goes to
 * fail, and numbers out of bounds are refused by the shared number rules or by refuseValue. Names
 * of bodies and planes are passed on as text, since nothing here looks them up in a design. Calls
 * that make something need a variable to assign to, asked for before their other arguments; only a
 * sketch plane can take its name from an argument instead.
 */
#include "Commands/BodyAttributeAndPlaneFunctionParsers.hpp"

#include <cstdint>

#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/ArgumentValueReader.hpp"
#include "Commands/CADCommandArguments.hpp"
#include "Utilities/PythonIdentifier.hpp"

namespace brenmoor {

using namespace CADCommandArguments;

namespace {

// A count argument: a whole number, else left to its default; a number
// that is not finite is refused.
std::optional<std::int64_t> count(const ArgumentMap& args, const char* key, const char* function) {
    const auto* text = keyword(args, key);
    // Called only for its refusal; the result is dropped, and the count itself comes from integer
    // below.
    if (text) ArgumentNumberRules::finite(text, {function, key});
    return integer(text);
}

}  // namespace

// Both arguments are taken by position alone, and only their absence is checked here.
std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parseSetExport(const ArgumentMap& args) {
    const auto* body = position(args, 0);
    if (!body) fail("set_export() requires body name as first argument");
    const auto* value = position(args, 1);
    if (!value) fail("set_export() requires boolean value as second argument");
    return CADCommand(CADCommand::SetExport{trimmed(*body), exportFlag(value)});
}

std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parseSetColor(const ArgumentMap& args) {
    const auto* body = position(args, 0);
    if (!body) fail("set_color() requires body name as first argument");
    const auto* color = position(args, 1);
    if (!color) fail("set_color() requires a color as second argument");
    // A third argument that is absent or blank leaves the finish unset, so the command can tell
    // "no finish given" from a finish. The color's text is trimmed but not checked here.
    std::optional<std::string> finish;
    if (const auto* finishText = position(args, 2)) {
        std::string text = trimmed(*finishText);
        if (!text.empty()) finish = std::move(text);
    }
    return CADCommand(CADCommand::SetColor{trimmed(*body), trimmed(*color), std::move(finish)});
}

std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parseSetCellSize(const ArgumentMap& args) {
    const auto* bodyText = position(args, 0);
    // A missing name and a blank one both become an empty string, so one test covers the two.
    const std::string body = bodyText ? trimmed(*bodyText) : std::string();
    if (body.empty()) fail("set_cell_size() requires a body name as first argument");
    // Here the position wins over the keyword.
    const auto* sizeText = position(args, 1);
    if (!sizeText) sizeText = keyword(args, "cell_size");
    // The two failures are kept apart although they share their words: no size at all goes to
    // fail, a size that is given but unusable to refuseValue. For "0" the parse succeeds, 0 > 0 is
    // false, and the value is refused.
    std::optional<double> size;
    if (sizeText) size = CommandText::parseFiniteNumber(trimmed(*sizeText));
    if (!sizeText) fail("set_cell_size() requires a positive cell size");
    if (!size || !(*size > 0)) refuseValue("set_cell_size() requires a positive cell size");
    return CADCommand(CADCommand::SetCellSize{body, *size});
}

// As in parseSetCellSize, a missing name and a blank one end in the same failure.
std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parseDeleteBody(const ArgumentMap& args) {
    const auto* bodyText = position(args, 0);
    const std::string body = bodyText ? trimmed(*bodyText) : std::string();
    if (body.empty()) fail("delete_body() requires a body name");
    return CADCommand(CADCommand::DeleteBody{body});
}

// The variable and the body are read first for every kind; the branch on kind then fills only the
// spec, and the quality and export flag are read alike for all of them at the end.
std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parseTransform(std::string_view kindText,
                                                                               const VariableName& variableName,
                                                                               const ArgumentMap& args) {
    const std::string kind(kindText);
    const auto& name = requireAssignment(variableName, kind + "() requires variable assignment");
    const auto* body = lookup(args, "body", 0);
    if (!body) fail(kind + "() requires a body argument");
    using Rules = ArgumentNumberRules;
    // An absent offset counts as 0, so move with only dx=5 gives the translation (5, 0, 0).
    const auto coordinateOr = [&](const char* key) {
        return Rules::coordinate(keyword(args, key), {kind, key}).value_or(0.0);
    };
    // An absent factor counts as 1 and leaves its axis unchanged. Zero is tested before the
    // general scale rule, which would refuse it too, so that it gets its own message. With sx=-2
    // the size is 2, within the bounds, and the factor keeps its sign.
    const auto factorOr = [&](const char* key) {
        const double factor = Rules::finite(keyword(args, key), {kind, key}).value_or(1.0);
        // A factor of 0 would flatten the body.
        if (factor == 0) refuseValue(kind + "(): " + key + " must not be 0");
        Rules::requireScaleFactor(factor, {kind, key});
        return factor;
    };

    // Optional because each branch builds it in its own way. An unknown kind fails in the last
    // branch, so the spec always holds a value where it is moved into the command.
    std::optional<BodyTransformSpec> spec;
    if (kind == "move") {
        spec = BodyTransformSpec::translate({coordinateOr("dx"), coordinateOr("dy"), coordinateOr("dz")});
    } else if (kind == "rotate") {
        const auto* axisText = keyword(args, "axis");
        if (!axisText) fail("rotate() requires axis=(x, y, z)");
        // Refuses an axis of three zeros as well as one with a number that is not finite.
        const Eigen::Vector3d axis = Rules::direction3(*axisText, {"rotate", "axis"});
        // The angle has no default, unlike the offsets and factors: an empty result fails on the
        // next line. It must be finite, but no range is set for it here.
        const auto angle = Rules::finite(keyword(args, "angle"), {"rotate", "angle"});
        if (!angle) fail("rotate() requires a numeric angle");
        // Without center= the turn is about an axis through the origin.
        Eigen::Vector3d center(0, 0, 0);
        if (const auto* centerText = keyword(args, "center")) center = Rules::point3(*centerText, {"rotate", "center"});
        spec = BodyTransformSpec::rotate(axis, *angle, center);
    } else if (kind == "scale") {
        spec = BodyTransformSpec::scale({factorOr("sx"), factorOr("sy"), factorOr("sz")});
    } else if (kind == "mirror_body") {
        // The plane is kept as trimmed text; whether it names a plane is not decided here.
        const auto* plane = keyword(args, "plane");
        if (!plane) fail("mirror_body() requires plane=...");
        spec = BodyTransformSpec::mirror(trimmed(*plane));
    } else if (kind == "copy") {
        spec = BodyTransformSpec::copy();
    } else {
        fail("Unknown transform kind '" + kind + "'");
    }
    return CADCommand(CADCommand::TransformBody{
        name, trimmed(*body), std::move(*spec), quality(args), exportFlag(keyword(args, "export"))});
}

std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parsePlane(const VariableName& variableName,
                                                                           const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "Plane requires variable assignment");
    const auto* typeText = position(args, 0);
    if (!typeText) fail("Plane requires type specification");
    // Lowercased before the comparison, so "XY" and "xy" name the same plane.
    const std::string type = CommandText::lowercased(*typeText);
    if (type == "xy") return CADCommand(CADCommand::Plane{name, PlaneType::xy()});
    if (type == "yz") return CADCommand(CADCommand::Plane{name, PlaneType::yz()});
    if (type == "zx") return CADCommand(CADCommand::Plane{name, PlaneType::zx()});
    // Ends the function without a return, which holds only because fail does not come back.
    fail("Custom planes not yet supported");
}

std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parseCreateSketchPlane(const VariableName& variableName,
                                                                                       const ArgumentMap& args) {
    // The plane takes the name given (name="top"), else the variable's.
    std::string name;
    if (const auto* given = keyword(args, "name")) {
        std::string_view text = CommandText::trimWhitespaceAndNewlines(*given);
        // Only a matching pair of quotes is removed: "top" in quotes has 5 characters, of which
        // the middle 3 are kept. The size test stops a lone quote from counting as both ends of a
        // pair.
        if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
            text = text.substr(1, text.size() - 2);
        }
        name = std::string(text);
        // Checked after the quotes are gone. Quotes that do not match are still in the name and
        // are refused here.
        if (!PythonIdentifier::isName(name)) {
            fail("create_sketch_plane(): name must be a plain name (letters, digits and underscores), not '" +
                 std::string(text) + "'");
        }
    } else {
        name = requireAssignment(variableName, "create_sketch_plane requires variable assignment");
    }
    // The three points are handed on as raw text, neither trimmed nor parsed, so a point may be
    // written in whatever form the command's execution accepts.
    const auto* p1 = position(args, 0);
    const auto* p2 = position(args, 1);
    const auto* p3 = position(args, 2);
    if (!p1 || !p2 || !p3) fail("create_sketch_plane requires 3 point arguments");
    return CADCommand(CADCommand::CreateSketchPlane{name, *p1, *p2, *p3});
}

// Body and plane are taken by keyword only. Without a resolution the count stays empty, so the
// command carries no number of its own making.
std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parseSection(const VariableName& variableName,
                                                                             const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "section() requires variable assignment");
    const auto* body = keyword(args, "body");
    if (!body) fail("section() requires body= parameter");
    const auto* plane = keyword(args, "plane");
    if (!plane) fail("section() requires plane= parameter");
    return CADCommand(CADCommand::Section{name, *body, *plane, count(args, "resolution", "section")});
}

// Follows parseSection, with a second optional count for the depth samples; each is left empty on
// its own when absent.
std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parseProject(const VariableName& variableName,
                                                                             const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "project() requires variable assignment");
    const auto* body = keyword(args, "body");
    if (!body) fail("project() requires body= parameter");
    const auto* plane = keyword(args, "plane");
    if (!plane) fail("project() requires plane= parameter");
    return CADCommand(CADCommand::Project{
        name, *body, *plane, count(args, "resolution", "project"), count(args, "depth_samples", "project")});
}

// The point's text is not read as coordinates here; it travels in the command as given, beside the
// plane's.
std::optional<CADCommand> BodyAttributeAndPlaneFunctionParsers::parseProjectPoint(const VariableName& variableName,
                                                                                  const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "project_point() requires variable assignment");
    const auto* point = keyword(args, "point");
    if (!point) fail("project_point() requires point= parameter");
    const auto* plane = keyword(args, "plane");
    if (!plane) fail("project_point() requires plane= parameter");
    return CADCommand(CADCommand::ProjectPoint{name, *point, *plane});
}

}  // namespace brenmoor
