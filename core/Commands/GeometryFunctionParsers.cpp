/*
 * Turns the arguments of one script call into a typed command, or fails with a message for the
 * script's author. The parsers ask for the assigned name first, then read and check the arguments;
 * a parser that returns has filled its optional result. References to points and curves go on as
 * the text the script wrote, while coordinates, radii and anchors become numbers here. No state is
 * kept between calls, so their order does not matter.
 */
#include "Commands/GeometryFunctionParsers.hpp"
#include "Commands/ArgumentNumberRules.hpp"
#include "Commands/ArgumentValueReader.hpp"
#include "Commands/CADCommandArguments.hpp"

namespace brenmoor {

using namespace CADCommandArguments;

namespace {

// The spline's point names: brackets stripped from both ends, split at every
// comma, trimmed, empty names dropped.
std::vector<std::string> splinePointNames(std::string_view text) {
    text = stripBrackets(text);
    std::vector<std::string> names;
    std::size_t start = 0;
    // The loop also runs with start at the very end, so the piece after the last comma is read
    // too. "[p1, p2,]" gives the pieces "p1", " p2" and an empty one, and so the names p1 and p2.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        // Using the text's end for a missing comma gives the last piece its length and puts start
        // at size + 1, which ends the loop.
        if (comma == std::string_view::npos) comma = text.size();
        const auto name = CommandText::trimWhitespaceAndNewlines(text.substr(start, comma - start));
        if (!name.empty()) names.emplace_back(name);
        start = comma + 1;
    }
    return names;
}

// circletangentline and ellipsetangentline: the point where a line touches
// the curve, with an optional anchor telling which of the touching points.
template <typename Payload>
CADCommand tangentPoint(const CADCommandParser::VariableName& variableName, const ArgumentMap& args,
                        const std::string& curve, const std::string& example) {
    // The curve word serves twice, as the start of the function's name and as the argument's
    // keyword: "circle" gives circletangentline and circle=c1.
    const std::string function = curve + "tangentline";
    const auto& name = requireAssignment(variableName, function + "() must be assigned to a point symbol, e.g. p1 = " +
                                                           function + "(" + curve + "=" + example + ", line=l1)");
    const auto* curveName = lookup(args, curve, 0);
    const auto* line = lookup(args, "line", 1);
    // Both pointers are dereferenced below, so this relies on fail() not returning.
    if (!curveName || !line) fail(function + "() requires " + curve + " and line parameters");
    // Stays empty when no anchor is written, which keeps "no anchor" distinct from an anchor at
    // the origin. It is read by keyword alone and has no place among the positional arguments.
    std::optional<Eigen::Vector2d> anchor;
    if (const auto* text = keyword(args, "anchor")) anchor = ArgumentNumberRules::point2(*text, {function, "anchor"});
    // Any payload used with this template must accept these four values in this order.
    return CADCommand(Payload{name, *curveName, *line, anchor});
}

}  // namespace

// Reads the coordinates by place alone, so point(1, 2, 3) gives x 1, y 2 and z 3. The pair handed
// over with each value names the function and the argument as the script knows them.
std::optional<CADCommand> GeometryFunctionParsers::parsePoint3D(const VariableName& variableName,
                                                                const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "Point3D requires variable assignment");
    const auto x = ArgumentNumberRules::coordinate(position(args, 0), {"point", "x"});
    const auto y = ArgumentNumberRules::coordinate(position(args, 1), {"point", "y"});
    const auto z = ArgumentNumberRules::coordinate(position(args, 2), {"point", "z"});
    // This tests whether a number is there, not its value, so a coordinate of 0 passes.
    if (!x || !y || !z) fail("Point3D requires three numeric coordinates");
    return CADCommand(CADCommand::Point3D{name, *x, *y, *z});
}

// Works as the 3D point does, but stops at the second place; a third positional argument is not
// looked at.
std::optional<CADCommand> GeometryFunctionParsers::parsePoint2D(const VariableName& variableName,
                                                                const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "Point2D requires variable assignment");
    const auto x = ArgumentNumberRules::coordinate(position(args, 0), {"point2d", "x"});
    const auto y = ArgumentNumberRules::coordinate(position(args, 1), {"point2d", "y"});
    if (!x || !y) fail("Point2D requires two numeric coordinates");
    return CADCommand(CADCommand::Point2D{name, *x, *y});
}

// Keeps the two end points as names. Whether they exist, or are two different points, is not
// decided at this stage.
std::optional<CADCommand> GeometryFunctionParsers::parseLine3D(const VariableName& variableName,
                                                               const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "Line3D requires variable assignment");
    const auto* p1 = position(args, 0);
    const auto* p2 = position(args, 1);
    if (!p1 || !p2) fail("Line3D requires two point references");
    return CADCommand(CADCommand::Line3D{name, *p1, *p2});
}

// Takes its points as the 3D line does. The construction flag is read by keyword alone, so a third
// positional argument does not set it.
std::optional<CADCommand> GeometryFunctionParsers::parseLine2D(const VariableName& variableName,
                                                               const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "Line2D requires variable assignment");
    const auto* p1 = position(args, 0);
    const auto* p2 = position(args, 1);
    if (!p1 || !p2) fail("Line2D requires two point references");
    return CADCommand(CADCommand::Line2D{name, *p1, *p2, trueFlag(keyword(args, "construction"))});
}

// The center stays a name to be resolved later, but the radius must already be a number here. They
// are looked up with places 0 and 1 beside their keywords.
std::optional<CADCommand> GeometryFunctionParsers::parseCircle2D(const VariableName& variableName,
                                                                 const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "Circle2D requires variable assignment");
    const auto* center = lookup(args, "center", 0);
    const auto radius = ArgumentNumberRules::positiveSize(lookup(args, "radius", 1), {"circle2d", "radius"});
    if (!center || !radius) fail("Circle2D requires center point and radius");
    return CADCommand(CADCommand::Circle2D{name, *center, *radius, trueFlag(keyword(args, "construction"))});
}

// The curve is given by two foci and one further point, all three as names, so there is no size to
// check here.
std::optional<CADCommand> GeometryFunctionParsers::parseEllipse2D(const VariableName& variableName,
                                                                  const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "Ellipse2D requires variable assignment");
    const auto* focus1 = lookup(args, "focus1", 0);
    const auto* focus2 = lookup(args, "focus2", 1);
    const auto* point = lookup(args, "point", 2);
    if (!focus1 || !focus2 || !point) fail("Ellipse2D requires focus1, focus2, and point");
    return CADCommand(CADCommand::Ellipse2D{name, *focus1, *focus2, *point, trueFlag(keyword(args, "construction"))});
}

// The template argument picks the payload and the text picks the keyword and the messages. The two
// must speak of the same curve, since the compiler cannot compare them.
std::optional<CADCommand> GeometryFunctionParsers::parseCircleTangentPoint(const VariableName& variableName,
                                                                           const ArgumentMap& args) {
    return tangentPoint<CADCommand::CircleTangentPoint>(variableName, args, "circle", "c1");
}

std::optional<CADCommand> GeometryFunctionParsers::parseEllipseTangentPoint(const VariableName& variableName,
                                                                            const ArgumentMap& args) {
    return tangentPoint<CADCommand::EllipseTangentPoint>(variableName, args, "ellipse", "e1");
}

std::optional<CADCommand> GeometryFunctionParsers::parseSpline2D(const VariableName& variableName,
                                                                 const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "Spline2D requires variable assignment");
    const auto* pointsText = lookup(args, "points", 0);
    if (!pointsText) fail("Spline2D requires points array");
    auto points = splinePointNames(*pointsText);
    // Counted after empty names were dropped: "[p1,,]" has one point and is refused, while a name
    // written twice counts as two.
    if (points.size() < 2) fail("Spline2D requires at least 2 points");
    // The closed flag has place 1 behind the point list, whereas construction needs its keyword.
    return CADCommand(CADCommand::Spline2D{
        name, std::move(points), trueFlag(lookup(args, "closed", 1)), trueFlag(keyword(args, "construction"))});
}

// Checks each reference right after its lookup, so the message names the first one missing in the
// order center, start, end. The clockwise flag, at place 3, has no such check and may be left out.
std::optional<CADCommand> GeometryFunctionParsers::parseArc2D(const VariableName& variableName,
                                                              const ArgumentMap& args) {
    const auto& name = requireAssignment(variableName, "arc2d requires variable assignment");
    const auto* center = lookup(args, "center", 0);
    if (!center) fail("arc2d requires center parameter");
    const auto* start = lookup(args, "start", 1);
    if (!start) fail("arc2d requires start parameter");
    const auto* end = lookup(args, "end", 2);
    if (!end) fail("arc2d requires end parameter");
    return CADCommand(CADCommand::Arc2D{
        name, *center, *start, *end, trueFlag(lookup(args, "clockwise", 3)), trueFlag(keyword(args, "construction"))});
}

}  // namespace brenmoor
