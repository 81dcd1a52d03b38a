#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ComponentLibrary/LibraryInsertionRequest.hpp"
#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// A name or value that cannot go into a script line as it is.
class LibraryInsertionError : public BrenmoorError {
public:
    using BrenmoorError::BrenmoorError;
};

// The script lines that place a library factory, a factory module copied
// from a single file, or a component file: an import line (only when the
// script lacks it), a factory call and an instance line. Names must be
// Python names that are not keywords and values must stand on one line;
// otherwise LibraryInsertionError names the offender and no line is made.
// Values are written as given: they are Python source.
namespace LibraryInsertionService {

// "from lib.<library>.<module> import <factory>", the call and the instance.
std::vector<std::string> scriptLines(std::string_view libraryName, std::string_view moduleName,
                                     std::string_view factoryName, const std::vector<LibraryFactoryArgument>& arguments,
                                     std::string_view componentVariable, std::string_view instanceVariable,
                                     std::optional<std::string_view> existingScript);

// "from <module> import <factory>", the call and the instance.
std::vector<std::string> standaloneFactoryLines(std::string_view moduleName, std::string_view factoryName,
                                                const std::vector<LibraryFactoryArgument>& arguments,
                                                std::string_view componentVariable, std::string_view instanceVariable,
                                                std::optional<std::string_view> existingScript);

// "import <module>" and `<instance> = cad.instance("<component>")`, the
// component name as a Python string literal.
std::vector<std::string> standaloneFixedInstanceLines(std::string_view moduleName, std::string_view componentName,
                                                      std::string_view instanceVariable,
                                                      std::optional<std::string_view> existingScript);

std::string importLine(std::string_view libraryName, std::string_view moduleName, std::string_view factoryName);
std::string siblingImportLine(std::string_view moduleName, std::string_view factoryName);

// Whether a line of the text, spaces and tabs trimmed at both ends, equals
// the given line (not trimmed). No text: false.
bool containsLine(std::string_view line, std::optional<std::string_view> text);

}  // namespace LibraryInsertionService

}  // namespace brenmoor
