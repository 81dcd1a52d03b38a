/*
 * Turns a design command into text that can be compared: what kind it is, which name it defines,
 * which names it refers to and which values it carries. The command holds one alternative of a
 * variant, and the main accessors visit it with one lambda per alternative. structuralKey joins
 * kind, defined name, referenced names and constraint shape, and so leaves literal numbers out,
 * while contentTokens spells out the remaining values. The accessors are const and need no order
 * of calls. A field added to a command has to reach the names or the tokens, or two commands that
 * differ only there will look the same.
 */
#include "Commands/CADCommand.hpp"

#include <algorithm>
#include <array>

#include "Commands/StructuralKey.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

// Looks the text up by the numeric value of the enumerator, so this list has to stand in the same
// order as CADCommand::Case. Insert a new name at the position its enumerator has: one placed
// elsewhere shifts the names between the two positions and changes the opcodes of commands nobody
// touched.
std::string caseName(CADCommand::Case kind) {
    static constexpr std::array<const char*, CADCommand::caseCount> names{"point3D",
                                                                          "point2D",
                                                                          "circleTangentPoint",
                                                                          "ellipseTangentPoint",
                                                                          "line3D",
                                                                          "line2D",
                                                                          "circle3D",
                                                                          "circle2D",
                                                                          "ellipse3D",
                                                                          "ellipse2D",
                                                                          "spline2D",
                                                                          "arc2D",
                                                                          "plane",
                                                                          "withSketch",
                                                                          "scalarVariable",
                                                                          "constraint",
                                                                          "mergePoints",
                                                                          "updateObjects",
                                                                          "labelOffset",
                                                                          "extrude",
                                                                          "revolve",
                                                                          "loft",
                                                                          "multiLoft",
                                                                          "boolean",
                                                                          "offset",
                                                                          "transformBody",
                                                                          "setExport",
                                                                          "setColor",
                                                                          "setCellSize",
                                                                          "deleteBody",
                                                                          "componentBegin",
                                                                          "componentExport",
                                                                          "componentExportPoint",
                                                                          "instance",
                                                                          "mateCoincident",
                                                                          "mateAlign",
                                                                          "mate",
                                                                          "createSketchPlane",
                                                                          "section",
                                                                          "project",
                                                                          "projectPoint",
                                                                          "trim",
                                                                          "fillet",
                                                                          "mirror",
                                                                          "comment",
                                                                          "ensureConvergence",
                                                                          "componentEnd"};
    // Compares counts only: a variant alternative added without raising caseCount stops the build,
    // but a wrong order does not. Nor does a list that is too short, because the array fills its
    // tail with null pointers, from which no std::string may be built.
    static_assert(std::variant_size_v<CADCommand::Payload> == CADCommand::caseCount);
    return names[static_cast<std::size_t>(kind)];
}

std::string CADCommand::opcode() const { return caseName(kind()); }

namespace {

using Tokens = std::vector<std::string>;
using Names = std::vector<std::string>;

// Every double in the names and tokens below is spelled by this one function, so a change of
// format here changes all tokens that carry a double at once.
std::string numberToken(double value) { return NumericFormatting::pythonRepr(value); }
std::string flag(bool value) { return value ? "true" : "false"; }
// An absent text and an empty one give the same result. Where the two must stay distinct, the
// caller writes "nil" itself, as SetColor does for its finish.
std::string optionalText(const std::optional<std::string>& text) { return text ? *text : std::string(); }

// A missing point becomes the label with ":nil", which keeps it apart from a point at the origin.
// A present one gives the label, a colon and the two coordinates joined by a comma, all in one
// token.
std::string pointToken(const std::string& label, const std::optional<Eigen::Vector2d>& point) {
    if (!point) return label + ":nil";
    return label + ":" + numberToken(point->x()) + "," + numberToken(point->y());
}

// The prefix records which alternative the value held, so the number 5 and a text that also reads
// 5 stay different: one starts with "n:", the other with "r:". Whatever is not a double must be a
// string, since std::get throws otherwise.
std::string dimensionToken(const CommandValue& value) {
    if (const auto* n = std::get_if<double>(&value)) return "n:" + numberToken(*n);
    return "r:" + std::get<std::string>(value);
}

// Unlike dimensionToken this adds no prefix for the type; the caller puts the parameter's key in
// front instead. The same precondition holds: a value is either a double or a string.
std::string stringify(const CommandValue& value) {
    if (const auto* n = std::get_if<double>(&value)) return numberToken(*n);
    return std::get<std::string>(value);
}

// std::map keeps its keys sorted, so the tokens come in key order.
void appendParameterTokens(Tokens& tokens, const std::map<std::string, CommandValue>& parameters) {
    for (const auto& [key, value] : parameters) tokens.push_back(key + "=" + stringify(value));
}

// Writes one token per property, in the form object.property=value. Both maps are sorted, so the
// tokens are ordered by object and then by property, whatever order the changes were entered in.
// An object "A" with properties "x" and "y" gives two tokens, "A.x=" before "A.y=". An object
// without properties gives none.
void appendChangeTokens(Tokens& tokens, const std::map<std::string, std::map<std::string, double>>& changes) {
    for (const auto& [object, properties] : changes) {
        for (const auto& [property, value] : properties)
            tokens.push_back(object + "." + property + "=" + numberToken(value));
    }
}

// Describes the form of a region without its names, which appendRegionNames supplies. Each loop's
// size comes before its entries, so the flat list still shows where a loop ends. An outer loop of
// three entries with the second reversed, and no holes, gives outer:3, rev:false, rev:true,
// rev:false, holes:0, followed by one "w:" token per witness point.
void appendRegionTokens(Tokens& tokens, const RegionIntent& intent) {
    tokens.push_back("outer:" + std::to_string(intent.outerLoop().size()));
    for (const auto& entry : intent.outerLoop()) tokens.push_back("rev:" + flag(entry.reversed));
    const auto& holes = intent.holeLoops();
    // A region without a hole list and one with an empty list both write holes:0, so they compare
    // as equal.
    tokens.push_back("holes:" + std::to_string(holes ? holes->size() : 0));
    if (holes) {
        for (const auto& loop : *holes) {
            tokens.push_back("h:" + std::to_string(loop.size()));
            for (const auto& entry : loop) tokens.push_back("hrev:" + flag(entry.reversed));
        }
    }
    for (const auto& point : intent.witnessPoints())
        tokens.push_back("w:" + numberToken(point.x()) + "," + numberToken(point.y()));
}

// Walks the loops in the same order as appendRegionTokens, outer loop first and then each hole, so
// the nth name added here belongs to the nth reversal flag written there. Change the two together.
// A name that occurs in several loops is added each time.
void appendRegionNames(Names& names, const RegionIntent& intent) {
    for (const auto& entry : intent.outerLoop()) names.push_back(entry.name);
    if (const auto& holes = intent.holeLoops()) {
        for (const auto& loop : *holes) {
            for (const auto& entry : loop) names.push_back(entry.name);
        }
    }
}

// A dimension counts as a reference only when its whole text is an identifier. The text "h" adds
// the name h, while "h*2" adds nothing, and neither does a number. The full text is still recorded
// by dimensionToken, so a change to such an expression shows up in the content tokens.
void appendDimensionNames(Names& names, const CommandValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        if (CommandText::isUnicodeIdentifierName(*text)) names.push_back(*text);
    }
}

std::string vectorText(const Eigen::Vector3d& v) {
    return numberToken(v.x()) + "," + numberToken(v.y()) + "," + numberToken(v.z());
}

// Writes "nil" for an unset value, so that it differs from an explicit 0.
std::string integerText(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("nil");
}

// Gathers the call operators of several lambdas into one visitor. The using declaration is needed
// because operators inherited from different bases would otherwise be ambiguous. There is no
// catch-all overload, so each alternative has to be matched by a lambda of its own.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Lets the template arguments be deduced from the lambdas in the braces, whose types cannot be
// written out.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

// One case per command, so that a new command cannot go without deciding
// whether it defines a name.
std::optional<std::string> CADCommand::producedName() const {
    using Name = std::optional<std::string>;
    // Each lambda states its return type because the visitor needs one common type, and a string
    // and nullopt would otherwise differ. Commands that act on something already named, such as
    // SetColor, Trim or the mates, return nullopt and report that name through consumedNames.
    // ComponentBegin also carries a name but does not count as defining it here; the name goes
    // into its content tokens.
    return visit(Overloaded{
        [](const Point3D& c) -> Name { return c.name; },
        [](const Point2D& c) -> Name { return c.name; },
        [](const CircleTangentPoint& c) -> Name { return c.name; },
        [](const EllipseTangentPoint& c) -> Name { return c.name; },
        [](const Line3D& c) -> Name { return c.name; },
        [](const Line2D& c) -> Name { return c.name; },
        [](const Circle3D& c) -> Name { return c.name; },
        [](const Circle2D& c) -> Name { return c.name; },
        [](const Ellipse3D& c) -> Name { return c.name; },
        [](const Ellipse2D& c) -> Name { return c.name; },
        [](const Spline2D& c) -> Name { return c.name; },
        [](const Arc2D& c) -> Name { return c.name; },
        [](const Plane& c) -> Name { return c.name; },
        [](const WithSketch&) -> Name { return std::nullopt; },
        [](const ScalarVariable& c) -> Name { return c.name; },
        [](const Constraint&) -> Name { return std::nullopt; },
        [](const MergePoints&) -> Name { return std::nullopt; },
        [](const UpdateObjects&) -> Name { return std::nullopt; },
        [](const LabelOffset&) -> Name { return std::nullopt; },
        [](const Extrude& c) -> Name { return c.name; },
        [](const Revolve& c) -> Name { return c.name; },
        [](const Loft& c) -> Name { return c.name; },
        [](const MultiLoft& c) -> Name { return c.name; },
        [](const Boolean& c) -> Name { return c.name; },
        [](const Offset& c) -> Name { return c.name; },
        [](const TransformBody& c) -> Name { return c.name; },
        [](const SetExport&) -> Name { return std::nullopt; },
        [](const SetColor&) -> Name { return std::nullopt; },
        [](const SetCellSize&) -> Name { return std::nullopt; },
        [](const DeleteBody&) -> Name { return std::nullopt; },
        [](const ComponentBegin&) -> Name { return std::nullopt; },
        [](const ComponentExport&) -> Name { return std::nullopt; },
        [](const ComponentExportPoint&) -> Name { return std::nullopt; },
        [](const Instance& c) -> Name { return c.name; },
        [](const MateCoincident&) -> Name { return std::nullopt; },
        [](const MateAlign&) -> Name { return std::nullopt; },
        [](const Mate&) -> Name { return std::nullopt; },
        [](const CreateSketchPlane& c) -> Name { return c.name; },
        [](const Section& c) -> Name { return c.name; },
        [](const Project& c) -> Name { return c.name; },
        [](const ProjectPoint& c) -> Name { return c.name; },
        [](const Trim&) -> Name { return std::nullopt; },
        [](const Fillet& c) -> Name { return c.name; },
        [](const Mirror&) -> Name { return std::nullopt; },
        [](const Comment&) -> Name { return std::nullopt; },
        [](const EnsureConvergence&) -> Name { return std::nullopt; },
        [](const ComponentEnd&) -> Name { return std::nullopt; },
    });
}

// Lists the names a command refers to, mostly in the order of its arguments, so swapping the two
// ends of a Line2D gives a different list. Repeated names are kept. An empty list does not mean
// that the command mentions nothing: Instance keeps its component name, ComponentExport its body
// name and LabelOffset its key in contentTokens instead.
std::vector<std::string> CADCommand::consumedNames() const {
    return visit(Overloaded{
        [](const Point3D&) -> Names { return {}; },
        [](const Point2D&) -> Names { return {}; },
        [](const CircleTangentPoint& c) -> Names {
            return {c.circle, c.line};
        },
        [](const EllipseTangentPoint& c) -> Names {
            return {c.ellipse, c.line};
        },
        [](const Line3D& c) -> Names {
            return {c.p1, c.p2};
        },
        [](const Line2D& c) -> Names {
            return {c.p1, c.p2};
        },
        [](const Circle3D& c) -> Names { return {c.center}; },
        [](const Circle2D& c) -> Names { return {c.center}; },
        [](const Ellipse3D& c) -> Names {
            return {c.focus1, c.focus2, c.point};
        },
        [](const Ellipse2D& c) -> Names {
            return {c.focus1, c.focus2, c.point};
        },
        [](const Spline2D& c) -> Names { return c.points; },
        [](const Arc2D& c) -> Names {
            return {c.center, c.startPoint, c.endPoint};
        },
        [](const Plane& c) -> Names {
            // Only a custom plane refers to other objects, its origin and its normal. The standard
            // planes are told apart by their type token alone.
            if (c.type.kind == PlaneType::Kind::custom) return {c.type.origin, c.type.normal};
            return {};
        },
        [](const WithSketch& c) -> Names { return {c.planeName}; },
        [](const ScalarVariable&) -> Names { return {}; },
        [](const Constraint& c) -> Names {
            Names names;
            // Parameters that hold a number, or text that is not an identifier, are skipped here;
            // contentTokens records them with their keys.
            for (const auto& [key, value] : c.parameters) {
                const auto* text = std::get_if<std::string>(&value);
                if (text && CommandText::isUnicodeIdentifierName(*text)) names.push_back(*text);
            }
            // The loop yields names in the order of their keys; sorting makes the result depend
            // only on which names are used. Parameters a=P2, b=P1 and a=P1, b=P2 both give P1, P2.
            // Which key holds which name is still visible in contentTokens, as "a=P2" and "b=P1".
            std::sort(names.begin(), names.end());
            return names;
        },
        [](const MergePoints& c) -> Names {
            return {c.sourcePoint, c.targetPoint};
        },
        [](const UpdateObjects& c) -> Names {
            Names names;
            // Takes each changed object once, in sorted order, since the objects are the keys of
            // the map. An object with no properties is listed here although it adds no content
            // token.
            for (const auto& [object, properties] : c.changes) names.push_back(object);
            return names;
        },
        [](const LabelOffset&) -> Names { return {}; },
        [](const Extrude& c) -> Names {
            // The order is plane, region names, distance. With plane P, outer loop a and b, one
            // hole c and the distance given as "h", the result is P, a, b, c, h. With a numeric
            // distance the list ends at c.
            Names names{c.planeName};
            appendRegionNames(names, c.regionIntent);
            appendDimensionNames(names, c.distance);
            return names;
        },
        [](const Revolve& c) -> Names {
            Names names{c.planeName};
            appendRegionNames(names, c.regionIntent);
            // The axis comes after the region and before the angle. It is added even when the
            // angle is a plain number, so the last name is the axis in that case and the angle's
            // variable otherwise.
            names.push_back(c.axisLine);
            appendDimensionNames(names, c.angle);
            return names;
        },
        [](const Loft& c) -> Names {
            // Both planes come first, followed by the names of the start regions and then those of
            // the end regions.
            Names names{c.startPlaneName, c.endPlaneName};
            for (const auto& intent : c.startRegionIntents) appendRegionNames(names, intent);
            for (const auto& intent : c.endRegionIntents) appendRegionNames(names, intent);
            return names;
        },
        [](const MultiLoft& c) -> Names {
            // Starts from a copy of the plane list, so the regions are appended without touching
            // the command itself.
            Names names = c.planeNames;
            for (const auto& intent : c.regionIntents) appendRegionNames(names, intent);
            return names;
        },
        [](const Boolean& c) -> Names { return c.bodyNames; },
        [](const Offset& c) -> Names { return {c.bodyName}; },
        [](const TransformBody& c) -> Names { return {c.sourceBodyName}; },
        [](const SetExport& c) -> Names { return {c.bodyName}; },
        [](const SetColor& c) -> Names { return {c.bodyName}; },
        [](const SetCellSize& c) -> Names { return {c.bodyName}; },
        [](const DeleteBody& c) -> Names { return {c.bodyName}; },
        [](const ComponentBegin&) -> Names { return {}; },
        [](const ComponentExport&) -> Names { return {}; },
        [](const ComponentExportPoint& c) -> Names { return {c.pointName}; },
        [](const Instance&) -> Names { return {}; },
        [](const MateCoincident& c) -> Names {
            return {c.instanceName, c.targetPointName};
        },
        [](const MateAlign& c) -> Names {
            return {c.instanceName, c.target1, c.target2};
        },
        [](const Mate& c) -> Names {
            return {c.instanceName, c.targetPointName};
        },
        [](const CreateSketchPlane& c) -> Names {
            return {c.point1, c.point2, c.point3};
        },
        [](const Section& c) -> Names {
            return {c.bodyName, c.planeName};
        },
        [](const Project& c) -> Names {
            return {c.bodyName, c.planeName};
        },
        [](const ProjectPoint& c) -> Names {
            return {c.pointName, c.planeName};
        },
        [](const Trim& c) -> Names { return {c.elementName}; },
        [](const Fillet& c) -> Names {
            return {c.line1, c.line2};
        },
        [](const Mirror& c) -> Names {
            Names names = c.elements;
            // The symmetry line is always the last name, which sets it apart from the mirrored
            // elements before it.
            names.push_back(c.symmetryLine);
            return names;
        },
        [](const Comment&) -> Names { return {}; },
        [](const EnsureConvergence&) -> Names { return {}; },
        [](const ComponentEnd&) -> Names { return {}; },
    });
}

// Gives a constraint's type and parameter keys without the values, and an empty text for every
// other command. Type "distance" with keys a and b gives "constraint:distance:a,b". Constraints of
// different types can refer to the same names, and this tag is what separates them in the
// structural key. The keys come from a sorted map, so the order of entry does not matter.
std::string CADCommand::shapeTag() const {
    const auto* constraint = getIf<Constraint>();
    if (!constraint) return {};
    std::string tag = "constraint:" + constraint->type + ":";
    bool first = true;
    for (const auto& [key, value] : constraint->parameters) {
        if (!first) tag += ',';
        tag += key;
        first = false;
    }
    return tag;
}

// Lists the values that the names do not cover. The order of tokens is part of the result, and
// some, such as the dimension and region tokens, carry no field name, so keep the order when
// adding one. An empty list means that the command is fully described by its kind and its names,
// as for Line3D or MergePoints.
std::vector<std::string> CADCommand::contentTokens() const {
    return visit(Overloaded{
        [](const Point3D& c) -> Tokens {
            return {"x:" + numberToken(c.x), "y:" + numberToken(c.y), "z:" + numberToken(c.z)};
        },
        [](const Point2D& c) -> Tokens {
            return {"x:" + numberToken(c.x), "y:" + numberToken(c.y)};
        },
        [](const CircleTangentPoint& c) -> Tokens { return {pointToken("anchor", c.anchor)}; },
        [](const EllipseTangentPoint& c) -> Tokens { return {pointToken("anchor", c.anchor)}; },
        [](const Line3D&) -> Tokens { return {}; },
        [](const Line2D& c) -> Tokens { return {"c:" + flag(c.isConstruction)}; },
        [](const Circle3D& c) -> Tokens { return {"r:" + numberToken(c.radius)}; },
        [](const Circle2D& c) -> Tokens {
            return {"r:" + numberToken(c.radius), "c:" + flag(c.isConstruction)};
        },
        [](const Ellipse3D&) -> Tokens { return {}; },
        [](const Ellipse2D& c) -> Tokens { return {"c:" + flag(c.isConstruction)}; },
        [](const Spline2D& c) -> Tokens {
            return {"closed:" + flag(c.closed), "c:" + flag(c.isConstruction)};
        },
        [](const Arc2D& c) -> Tokens {
            return {"cw:" + flag(c.clockwise), "c:" + flag(c.isConstruction)};
        },
        [](const Plane& c) -> Tokens {
            switch (c.type.kind) {
                case PlaneType::Kind::xy: return {"type:xy"};
                case PlaneType::Kind::yz: return {"type:yz"};
                case PlaneType::Kind::zx: return {"type:zx"};
                case PlaneType::Kind::custom: break;
            }
            // Reached by custom planes, whose origin and normal are reported by consumedNames and
            // are therefore not repeated here.
            return {"type:custom"};
        },
        [](const WithSketch&) -> Tokens { return {}; },
        [](const ScalarVariable& c) -> Tokens {
            // A variable without a value writes v:nil, so it is not confused with one whose value
            // is 0.
            return {"v:" + (c.initialValue ? numberToken(*c.initialValue) : std::string("nil")),
                    "fixed:" + flag(c.isFixed), "driving:" + flag(c.isDriving)};
        },
        [](const Constraint& c) -> Tokens {
            Tokens tokens{"type:" + c.type};
            appendParameterTokens(tokens, c.parameters);
            return tokens;
        },
        [](const MergePoints&) -> Tokens { return {}; },
        [](const UpdateObjects& c) -> Tokens {
            Tokens tokens;
            appendChangeTokens(tokens, c.changes);
            return tokens;
        },
        [](const LabelOffset& c) -> Tokens {
            return {"key:" + c.key, "dx:" + numberToken(c.dx), "dy:" + numberToken(c.dy)};
        },
        [](const Extrude& c) -> Tokens {
            Tokens tokens{
                dimensionToken(c.distance),      "dir:" + rawValue(c.direction),    "q:" + optionalText(c.quality),
                "exp:" + flag(c.exportBody),     "er:" + numberToken(c.edgeRadius), "tw:" + numberToken(c.twist),
                pointToken("tc", c.twistCenter), "off:" + numberToken(c.offset),    "draft:" + numberToken(c.draft)};
            // Nine tokens of fixed position come first, and the region's tokens, whose number
            // varies, follow. A region with four outer entries, no holes and no witness points
            // adds outer:4, four flags and holes:0, which makes fifteen in all.
            appendRegionTokens(tokens, c.regionIntent);
            return tokens;
        },
        [](const Revolve& c) -> Tokens {
            // The axis line has no token, because consumedNames already carries it.
            Tokens tokens{dimensionToken(c.angle), "q:" + optionalText(c.quality), "exp:" + flag(c.exportBody),
                          "er:" + numberToken(c.edgeRadius)};
            appendRegionTokens(tokens, c.regionIntent);
            return tokens;
        },
        [](const Loft& c) -> Tokens {
            Tokens tokens{
                "q:" + optionalText(c.quality), "exp:" + flag(c.exportBody), "er:" + numberToken(c.edgeRadius)};
            for (const auto& intent : c.startRegionIntents) appendRegionTokens(tokens, intent);
            for (const auto& intent : c.endRegionIntents) appendRegionTokens(tokens, intent);
            return tokens;
        },
        [](const MultiLoft& c) -> Tokens {
            // Joins the plane names with commas, so P1 and P2 give "planes:P1,P2" and an empty
            // list gives "planes:". These names are also in consumedNames; here they form a single
            // token that marks how many of the names are planes.
            std::string planes;
            for (std::size_t i = 0; i < c.planeNames.size(); ++i) {
                if (i > 0) planes += ',';
                planes += c.planeNames[i];
            }
            Tokens tokens{"q:" + optionalText(c.quality), "exp:" + flag(c.exportBody),
                          "er:" + numberToken(c.edgeRadius), "planes:" + planes};
            for (const auto& intent : c.regionIntents) appendRegionTokens(tokens, intent);
            return tokens;
        },
        [](const Boolean& c) -> Tokens {
            return {"op:" + rawValue(c.operation), "q:" + optionalText(c.quality), "exp:" + flag(c.exportBody),
                    "blend:" + rawValue(c.blendMode), "br:" + numberToken(c.blendRadius)};
        },
        [](const Offset& c) -> Tokens { return {"d:" + numberToken(c.distance)}; },
        [](const TransformBody& c) -> Tokens {
            return {"spec:" + c.spec.signatureToken(), "q:" + optionalText(c.quality), "exp:" + flag(c.exportBody)};
        },
        [](const SetExport& c) -> Tokens { return {"v:" + flag(c.value)}; },
        [](const SetColor& c) -> Tokens {
            // An unset finish is written as nil and an empty one as nothing after "f:", so the two
            // differ, unlike an unset and an empty quality elsewhere.
            return {"c:" + c.color, "f:" + (c.finish ? *c.finish : std::string("nil"))};
        },
        [](const SetCellSize& c) -> Tokens { return {"cellSize:" + numberToken(c.cellSize)}; },
        [](const DeleteBody&) -> Tokens { return {}; },
        [](const ComponentBegin& c) -> Tokens {
            return {"name:" + c.name, "label:" + optionalText(c.label)};
        },
        [](const ComponentExport& c) -> Tokens {
            return {"body:" + c.bodyName, "name:" + optionalText(c.exportName)};
        },
        [](const ComponentExportPoint& c) -> Tokens { return {"anchor:" + c.anchorName}; },
        [](const Instance& c) -> Tokens {
            Tokens tokens{"comp:" + c.componentName};
            // One token per placement, in the order of the list, so adding, removing or reordering
            // placements changes the result.
            for (const auto& spec : c.specs) tokens.push_back("spec:" + spec.signatureToken());
            return tokens;
        },
        [](const MateCoincident& c) -> Tokens {
            return {"anchor:" + c.anchorName, "off:" + vectorText(c.offset)};
        },
        [](const MateAlign& c) -> Tokens {
            return {"a1:" + c.anchor1, "a2:" + c.anchor2, "off:" + vectorText(c.offset)};
        },
        [](const Mate& c) -> Tokens { return {"anchor:" + c.anchorName}; },
        [](const CreateSketchPlane&) -> Tokens { return {}; },
        [](const Section& c) -> Tokens { return {"res:" + integerText(c.resolution)}; },
        [](const Project& c) -> Tokens {
            return {"res:" + integerText(c.resolution), "ds:" + integerText(c.depthSamples)};
        },
        [](const ProjectPoint&) -> Tokens { return {}; },
        [](const Trim& c) -> Tokens {
            return {"near:" + numberToken(c.nearPoint.x()) + "," + numberToken(c.nearPoint.y())};
        },
        [](const Fillet& c) -> Tokens { return {"radius:" + numberToken(c.radius)}; },
        [](const Mirror&) -> Tokens { return {}; },
        [](const Comment& c) -> Tokens { return {"text:" + c.text}; },
        [](const EnsureConvergence&) -> Tokens { return {}; },
        [](const ComponentEnd&) -> Tokens { return {}; },
    });
}

// Two Circle2D commands with the same name and centre but radii 5 and 6 get equal keys and differ
// only in contentTokens. The values fill StructuralKey by position, and opcode and shapeTag are
// both strings, so the compiler may not notice if they are swapped.
StructuralKey CADCommand::structuralKey() const { return {opcode(), producedName(), consumedNames(), shapeTag()}; }

}  // namespace brenmoor
