#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brenmoor {

enum class ConstraintCategory { geometric, dimensional, positional, symmetry };

namespace ConstraintCategories {
const std::vector<ConstraintCategory>& all();
std::string rawValue(ConstraintCategory category);
std::optional<ConstraintCategory> fromRawValue(const std::string& text);
}  // namespace ConstraintCategories

// What a catalog parameter takes: an element class or a number.
enum class ParameterType { point3D, line3D, circle3D, ellipse3D, spline3D, plane3D, integer, real };

namespace ParameterTypes {
// "Point3D", …, "Int", "Double".
std::string name(ParameterType type);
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
