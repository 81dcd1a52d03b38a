#pragma once

#include <Eigen/Core>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Design/Bodies/BlendMode.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/CSGOperation.hpp"
#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Design/MeshQuality.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"

namespace brenmoor {

class Point3D;

// Writers of single Python script lines (or argument texts) from names and
// values the caller has already resolved. Every line calls a method of the
// module object bound to `cad`; object arguments are written as the bare
// names passed in (a custom plane's origin as a ref form), other texts as Python string literals, numbers in their
// full-precision script form.
//
// A number that is not finite would not read back: the writer throws
// CADCommandLoggerError::invalidGeometry and the caller writes nothing. A
// name that is no Python name (an identifier by Python's rule, not a
// keyword) could turn into code of the script: a name a line assigns must be
// one, an object argument one or a ref form as refForm writes it; otherwise
// the writer throws CADCommandLoggerError::unresolvedSymbol.
namespace CADCommandSerializer {

// One object of an update line: the key as written before the colon and the
// text between that key's braces.
struct UpdateEntry {
    std::string name;
    std::string properties;

    friend bool operator==(const UpdateEntry&, const UpdateEntry&) = default;
};

// ---- Pieces --------------------------------------------------------------

// NumericFormatting::serialize of a finite value; throws for nan and inf.
std::string number(double value);
// A coordinate or length the program computed (a click, a mirror image, a
// projection, a drag): rounded to at most six decimals, so float noise such as
// -58.81999999999997 stays out of the script; it moves nothing by more than
// 5e-7. Values the user typed keep `number`.
std::string coordinate(double value);
// True or False.
std::string boolean(bool value);
// A double-quoted Python literal: backslash, double quote and control
// characters are escaped (also the line separators U+0085, U+2028, U+2029,
// which would split a script line); ordinary names come out unchanged.
std::string pythonStringLiteral(std::string_view text);
// ref("<name>"): names an object the script has no variable for.
std::string refForm(std::string_view name);
// The expression is exactly what refForm writes for some name.
bool isRefForm(std::string_view expression);
// The name itself when it may stand bare in a line; throws otherwise.
std::string checkedName(std::string_view name);
// The origin of a plane other than the three standard ones: the program
// names it "origin_" and the plane's name in lower case, and no script
// variable holds it (the scripting module provides only origin_xy, origin_yz
// and origin_zx).
bool isCustomPlaneOrigin(std::string_view name);
// A Python name or a ref form, as it is; a custom plane's origin as its ref
// form; throws otherwise.
std::string checkedSymbol(std::string_view expression);

// ---- Sketch ----------------------------------------------------------------

// cad.with_sketch("<plane name in lower case>")
std::string sketchContext(std::string_view planeName);
std::string point2D(std::string_view name, const Eigen::Vector2d& point);
std::string trim(std::string_view elementName, const Eigen::Vector2d& nearPoint);
// Element lines; construction elements end ", construction=True)".
std::string line2D(std::string_view name, std::string_view point1Name, std::string_view point2Name,
                   bool isConstruction);
std::string circle2D(std::string_view name, std::string_view centerName, double radius, bool isConstruction);
std::string ellipse2D(std::string_view name, std::string_view focus1Name, std::string_view focus2Name,
                      std::string_view pointName, bool isConstruction);
// The direction is always written, also clockwise=False.
std::string arc2D(std::string_view name, std::string_view centerName, std::string_view startName,
                  std::string_view endName, bool clockwise, bool isConstruction);
std::string spline2D(std::string_view name, const std::vector<std::string>& pointNames, bool isClosed,
                     bool isConstruction);
std::string circleTangentPoint(std::string_view name, std::string_view circleName, std::string_view lineName,
                               const Eigen::Vector2d& anchor);
std::string ellipseTangentPoint(std::string_view name, std::string_view ellipseName, std::string_view lineName,
                                const Eigen::Vector2d& anchor);
// <name> = ref("<name>"): a Python variable for an object the script makes.
std::string derivedBinding(std::string_view name);

// ---- Edits and constraints ---------------------------------------------------

// cad.<key>(<parameters>)
std::string constraint(std::string_view key, std::string_view parameterString);
std::string fillet(std::string_view arcName, std::string_view line1Name, std::string_view line2Name, double radius);
std::string mergePoints(std::string_view sourceName, std::string_view targetName);

// ---- Updates -----------------------------------------------------------------

// cad.update({<name>: {<props>}, ...}) with the entries in the given order.
std::string update(const std::vector<UpdateEntry>& entries);
// "x": <x>, "y": <y>[, "z": <z>] of the point's current coordinates, each
// rounded to two decimals (halves away from zero, -0 written as 0); z is
// left out when it rounds to zero.
std::string pointProperties(const Point3D& point);
// The two-decimal rounding pointProperties writes, halves away from zero.
double roundedCoordinate(double value);

// ---- Bodies, components, annotations ---------------------------------------------

// <body> = cad.extrude("<plane>", <region>, <distance>[, direction=...][, quality=...]
// [, edge_radius=...][, offset=...][, draft=...][, twist=...[, twist_center=(x, y)]])
// with each keyword only when it differs from its default. The distance is
// written as given (a number or a variable name).
std::string extrude(std::string_view bodyName, std::string_view planeName, std::string_view regionString,
                    std::string_view distance, ExtrusionDirection direction, std::optional<MeshQuality> quality,
                    double edgeRadius, double twistDegrees, const std::optional<Eigen::Vector2d>& twistCenter,
                    double offset, double draftDegrees);
std::string revolve(std::string_view bodyName, std::string_view planeName, std::string_view regionString,
                    std::string_view axisExpression, std::string_view angleDegrees, std::optional<MeshQuality> quality,
                    double edgeRadius);
std::string loft(std::string_view bodyName, std::string_view startPlaneName, std::string_view startRegionString,
                 std::string_view endPlaneName, std::string_view endRegionString, std::optional<MeshQuality> quality,
                 double edgeRadius);
// <result> = cad.bool_union(<b1>, <b2>, ...[, blend="smooth", radius=<r>])
std::string booleanOperation(std::string_view resultName, CSGOperation operation,
                             const std::vector<std::string>& bodyNames, std::optional<MeshQuality> quality,
                             BlendMode blendMode, double blendRadius);
std::string componentExportPoint(std::string_view anchor, std::string_view point);
// <name> = cad.variable(<value>, fixed=<True or False>); without a value only
// the fixed keyword. The driving flag adds nothing.
std::string dimensionVariableDeclaration(std::string_view name, std::optional<double> value, bool isFixed,
                                         bool isDriving);

std::string setColor(std::string_view bodyName, std::string_view hex, std::string_view finish);
std::string componentExport(std::string_view body, const std::optional<std::string>& name);
std::string offset(std::string_view resultName, std::string_view bodyName, double distance);
std::string transform(std::string_view resultName, std::string_view sourceBodyName, const BodyTransformSpec& spec);
std::string instance(std::string_view resultName, std::string_view componentName,
                     const std::vector<BodyTransformSpec>& specs);
std::string section(std::string_view resultName, std::string_view bodyName, std::string_view planeName);
std::string project(std::string_view resultName, std::string_view bodyName, std::string_view planeName);
std::string labelOffset(std::string_view key, double dx, double dy);

// ---- Regions -------------------------------------------------------------------

// region(loop=[...], holes=[[...], ...], inside=(x, y)) with each element
// name written through symbolExpression and reversed entries as rev(...).
// Only the first witness point is written.
std::string regionIntent(const RegionIntent& intent,
                         const std::function<std::string(const std::string&)>& symbolExpression);

}  // namespace CADCommandSerializer

}  // namespace brenmoor
