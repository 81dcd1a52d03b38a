#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Utilities/EnumText.hpp"

namespace brenmoor {

enum class ConstraintCategory { geometric, dimensional, positional, symmetry };

template <>
struct EnumTextTable<ConstraintCategory> {
    static constexpr EnumText<ConstraintCategory> entries[] = {
        {ConstraintCategory::geometric, "Geometric"},
        {ConstraintCategory::dimensional, "Dimensional"},
        {ConstraintCategory::positional, "Positional"},
        {ConstraintCategory::symmetry, "Symmetry"},
    };
};

// What a catalog parameter takes: an element class or a number.
enum class ParameterType { point3D, line3D, circle3D, ellipse3D, spline3D, plane3D, integer, real };

template <>
struct EnumTextTable<ParameterType> {
    static constexpr EnumText<ParameterType> entries[] = {
        {ParameterType::point3D, "Point3D"},   {ParameterType::line3D, "Line3D"},
        {ParameterType::circle3D, "Circle3D"}, {ParameterType::ellipse3D, "Ellipse3D"},
        {ParameterType::spline3D, "Spline3D"}, {ParameterType::plane3D, "Plane3D"},
        {ParameterType::integer, "Int"},       {ParameterType::real, "Double"},
    };
};

namespace ParameterTypes {
bool isElement(ParameterType type);
}  // namespace ParameterTypes

struct ParameterInfo {
    std::string name;
    ParameterType type;
    std::string displayName;
    bool isRequired = true;
    std::optional<std::variant<std::int64_t, double>> defaultValue;
};

// One kind that can be created by name. `type` is the class name of the
// constraint a creation builds.
struct ConstraintMetadata {
    std::string type;
    std::string name;
    std::string displayName;
    std::string description;
    std::vector<ParameterInfo> parameters;
    ConstraintCategory category;
};

namespace ConstraintDefinitionCatalog {
// The 25 entries, sorted by category text, then display name (stable).
std::vector<ConstraintMetadata> allDefinitions();
}  // namespace ConstraintDefinitionCatalog

}  // namespace brenmoor
