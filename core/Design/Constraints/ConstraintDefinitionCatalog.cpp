/*
 * Builds the descriptive table of constraints: for each, the class name, a lower-case name,
 * display texts, the parameters it takes and its category. Small helpers make the parameter lists
 * that several entries share, and allDefinitions() joins them with the lists written in place,
 * then sorts the whole. Nothing here creates a constraint or keeps state between calls.
 */
#include "Design/Constraints/ConstraintDefinitionCatalog.hpp"

#include <algorithm>

namespace brenmoor {

namespace ParameterTypes {
// Defined by exclusion: whatever is not integer or real counts as an element. A new plain-value
// type must be added here, or it will be taken for an element. The variables A and B of the
// fraction entry are integers, so they do not count as elements.
bool isElement(ParameterType type) { return type != ParameterType::integer && type != ParameterType::real; }
}  // namespace ParameterTypes

namespace {
using P = ParameterType;
using C = ConstraintCategory;

// Fills the last two fields with true and no value, which suits nearly all parameters. The
// spline's control point and its index are written out in full instead, because they carry false
// there, and the index also carries the value 0.
ParameterInfo param(std::string name, P type, std::string display) {
    return ParameterInfo{std::move(name), type, std::move(display), true, std::nullopt};
}

// Shared by the parallel, perpendicular, collinear and equal-lines entries, so a change to a name
// or label here reaches all four. The angle entry repeats the two lines itself because a number
// follows them.
std::vector<ParameterInfo> twoLines() {
    return {param("line1", P::line3D, "First Line"), param("line2", P::line3D, "Second Line")};
}
// Serves the horizontal and vertical entries; the length entry needs a value as well and writes
// its own list.
std::vector<ParameterInfo> oneLine() { return {param("line", P::line3D, "Line")}; }
// Serves the tangent-circles, concentric and equal-radius entries. The names circle1 and circle2
// match the parameters of ConcentricConstraint::create.
std::vector<ParameterInfo> twoCircles() {
    return {param("circle1", P::circle3D, "First Circle"), param("circle2", P::circle3D, "Second Circle")};
}
// Serves both point-on-plane entries, which also share their display name and description and
// differ only in class name and lower-case name.
std::vector<ParameterInfo> pointAndPlane() {
    return {param("point", P::point3D, "Point"), param("plane", P::plane3D, "Plane")};
}
}  // namespace

namespace ConstraintDefinitionCatalog {
// Returns a freshly built and sorted list on each call, so the caller owns its copy and may change
// it freely; code that looks up entries often does better to keep the result.
std::vector<ConstraintMetadata> allDefinitions() {
    // The lower-case names are unique, but the class names are not: PointPointDistance appears as
    // "distance", taking two points and a value, and as "length", taking a line and a value. A
    // search by class name alone can therefore find the wrong parameter list. Parameter names also
    // vary between similar entries: plane symmetry uses point1 and point2, line symmetry p1 and
    // p2, and point distance p0 and p1, so arguments have to be matched against the entry itself.
    std::vector<ConstraintMetadata> entries{
        {"ParallelConstraint", "parallel", "Parallel", "Makes two lines parallel to each other", twoLines(),
         C::geometric},
        {"PerpendicularConstraint", "perpendicular", "Perpendicular", "Makes two lines perpendicular to each other",
         twoLines(), C::geometric},
        {"CollinearConstraint", "collinear", "Collinear", "Makes two lines collinear (lie on the same infinite line)",
         twoLines(), C::geometric},
        {"HorizontalConstraint", "horizontal", "Horizontal", "Constrains a line to be horizontal (aligned with X-axis)",
         oneLine(), C::geometric},
        {"VerticalConstraint", "vertical", "Vertical", "Constrains a line to be vertical (aligned with Y-axis)",
         oneLine(), C::geometric},
        {"CircleTangentLine",
         "circletangentline",
         "Circle Tangent to Line",
         "Makes a circle tangent to a line",
         {param("circle", P::circle3D, "Circle"), param("line", P::line3D, "Line")},
         C::geometric},
        {"CircleTangentCircle", "circletangentcircle", "Circle Tangent to Circle",
         "Makes two circles tangent to each other", twoCircles(), C::geometric},
        {"EllipseTangentLine",
         "ellipsetangentline",
         "Ellipse Tangent to Line",
         "Makes an ellipse tangent to a line",
         {param("ellipse", P::ellipse3D, "Ellipse"), param("line", P::line3D, "Line")},
         C::geometric},
        {"SplineTangentLine",
         "splinetangentline",
         "Spline Tangent to Line",
         "Makes a spline tangent to a line at a specific control point",
         {param("spline", P::spline3D, "Spline"), param("line", P::line3D, "Line"),
          ParameterInfo{"controlPoint", P::point3D, "Control Point", false, std::nullopt},
          ParameterInfo{"controlPointIndex", P::integer, "Control Point Index", false, std::int64_t{0}}},
         C::geometric},
        {"PointPointDistance",
         "distance",
         "Point Distance",
         "Maintains a fixed distance between two points",
         {param("p0", P::point3D, "First Point"), param("p1", P::point3D, "Second Point"),
          param("distance", P::real, "Distance Value")},
         C::dimensional},
        {"PointPointDistance",
         "length",
         "Line Length",
         "Sets the length of a line by constraining the distance between its endpoints",
         {param("line", P::line3D, "Line"), param("length", P::real, "Length Value")},
         C::dimensional},
        {"RadiusConstraint",
         "radius",
         "Circle Radius",
         "Maintains a fixed radius for a circle",
         {param("circle", P::circle3D, "Circle"), param("radius", P::real, "Radius Value")},
         C::dimensional},
        {"AngleConstraint",
         "angle",
         "Angle",
         "Maintains a specific angle between two lines",
         {param("line1", P::line3D, "First Line"), param("line2", P::line3D, "Second Line"),
          param("angle", P::real, "Angle (degrees)")},
         C::dimensional},
        {"PointLineDistanceConstraint",
         "pointlinedistance",
         "Point-Line Distance",
         "Maintains a fixed distance from a point to a line",
         {param("point", P::point3D, "Point"), param("line", P::line3D, "Line"),
          param("distance", P::real, "Distance Value")},
         C::dimensional},
        {"FractionConstraint",
         "fraction",
         "Fraction Relationship",
         "Enforces a fractional relationship between two variables (A = multiplier * B)",
         {param("refA", P::integer, "Variable A"), param("refB", P::integer, "Variable B"),
          param("multiplier", P::real, "Multiplier")},
         C::dimensional},
        {"PointLineCoincidentConstraint",
         "pointlinecoincident",
         "Point on Line",
         "Forces a point to lie on a line",
         {param("point", P::point3D, "Point"), param("line", P::line3D, "Line")},
         C::positional},
        {"PointOnCircleConstraint",
         "pointoncircle",
         "Point on Circle",
         "Forces a point to lie on a circle",
         {param("point", P::point3D, "Point"), param("circle", P::circle3D, "Circle")},
         C::positional},
        {"PointOnPlane", "pointonplane", "Point on Plane", "Forces a point to lie on a plane", pointAndPlane(),
         C::positional},
        {"PointOnEllipseConstraint",
         "pointonellipse",
         "Point on Ellipse",
         "Forces a point to lie on an ellipse",
         {param("point", P::point3D, "Point"), param("ellipse", P::ellipse3D, "Ellipse")},
         C::positional},
        {"PointPlaneCoincidentConstraint", "pointplanecoincident", "Point on Plane", "Forces a point to lie on a plane",
         pointAndPlane(), C::positional},
        {"ConcentricConstraint", "concentric", "Concentric", "Makes two circles share the same center point",
         twoCircles(), C::symmetry},
        {"EqualLines", "equallines", "Equal Lines", "Makes two lines have equal length", twoLines(), C::symmetry},
        {"EqualRadius", "equalradius", "Equal Radius", "Makes two circles have equal radius", twoCircles(),
         C::symmetry},
        {"SymmetryConstraintPlane",
         "symmetryplane",
         "Plane Symmetry",
         "Makes two points symmetric with respect to a plane",
         {param("point1", P::point3D, "First Point"), param("point2", P::point3D, "Second Point"),
          param("plane", P::plane3D, "Symmetry Plane")},
         C::symmetry},
        {"SymmetryLineConstraint",
         "symmetryline",
         "Line Symmetry",
         "Makes two points symmetric with respect to a line",
         {param("p1", P::point3D, "First Point"), param("p2", P::point3D, "Second Point"),
          param("symmetryLine", P::line3D, "Symmetry Line")},
         C::symmetry},
    };
    // Category text first, then display name, both by character code.
    std::stable_sort(entries.begin(), entries.end(), [](const ConstraintMetadata& a, const ConstraintMetadata& b) {
        // Compares the categories' text rather than their enum values, so reordering the enum
        // leaves the result alone, while changing a category's text can move its whole group.
        auto ca = rawValue(a.category);
        auto cb = rawValue(b.category);
        if (ca != cb) return ca < cb;
        // By character code a space (32) comes before a hyphen (45), so "Point Distance" precedes
        // "Point-Line Distance". The two "Point on Plane" entries tie; the stable sort then keeps
        // them as listed above, PointOnPlane first. The comparison must stay a strict less-than,
        // since the sort requires that equal entries compare false both ways.
        return a.displayName < b.displayName;
    });
    // Entries with the same category text now stand next to each other, so a reader can start a
    // new group whenever that text changes.
    return entries;
}
}  // namespace ConstraintDefinitionCatalog

}  // namespace brenmoor
