#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenmoor {

// Texts generated for components: component files, blank components and the
// assembly scripts that use them. Pure functions.
namespace ComponentFactoring {

// A module or component name made from free text: a Python identifier of
// ASCII letters, digits and "_" ("My Part" → "My_Part", "2gear" → "gear"),
// "component" when nothing usable is left, a keyword with "_" appended
// ("class" → "class_") so that `import` can use it.
std::string sanitizedName(std::string_view text);

struct ExportedPoint {
    std::string anchor;
    std::string pointName;
};

// The script turned into one component block, without its preamble, ending
// with the export lines. Body and point names must be Python names: throws
// CADCommandLoggerError naming the first that is not.
std::string componentFile(std::string_view script, std::string_view componentName,
                          const std::vector<std::string>& exportedBodyNames,
                          const std::vector<ExportedPoint>& exportedPoints);

// A component of a 10 × 10 square extruded by 10, exported.
std::string blankComponentFile(std::string_view name);

// A script that imports the component's module and places one instance
// (by default "<module>_1"; a given name must be a Python name, else throws
// CADCommandLoggerError).
std::string assemblyScript(std::string_view componentName,
                           const std::optional<std::string>& instanceName = std::nullopt);

}  // namespace ComponentFactoring

}  // namespace brenmoor
