#pragma once

#include <Eigen/Core>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"

namespace brenmoor {

class Point3D;

// Writers of single Python script lines (or argument texts) from names and
// values the caller has already resolved. Every line calls a method of the
// module object bound to `cad`; object arguments are written as the bare
// names passed in, other texts as Python string literals, numbers in their
// full-precision script form.
//
// The only failure is a number that is not finite: it would not read back,
// so the writer throws CADCommandLoggerError::invalidGeometry and the caller
// writes nothing.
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
// True or False.
std::string boolean(bool value);
// A double-quoted Python literal: backslash, double quote and control
// characters are escaped (also the line separators U+0085, U+2028, U+2029,
// which would split a script line); ordinary names come out unchanged.
std::string pythonStringLiteral(std::string_view text);
// ref("<name>"): names an object the script has no variable for.
std::string refForm(std::string_view name);

// ---- Sketch ----------------------------------------------------------------

// cad.with_sketch("<plane name in lower case>")
std::string sketchContext(std::string_view planeName);
std::string point2D(std::string_view name, const Eigen::Vector2d& point);
std::string trim(std::string_view elementName, const Eigen::Vector2d& nearPoint);

// ---- Updates -----------------------------------------------------------------

// cad.update({<name>: {<props>}, ...}) with the entries in the given order.
std::string update(const std::vector<UpdateEntry>& entries);
// "x": <x>, "y": <y>[, "z": <z>] of the point's current coordinates, each
// rounded to two decimals (halves away from zero, -0 written as 0); z is
// left out when it rounds to zero.
std::string pointProperties(const Point3D& point);

// ---- Bodies, components, annotations ---------------------------------------------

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
