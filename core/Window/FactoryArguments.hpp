#pragma once

#include <map>
#include <string>
#include <vector>

#include "ComponentLibrary/LibraryInsertionRequest.hpp"

namespace brenmoor {

// The texts typed or chosen for a factory's parameters, by parameter name,
// as the library browser and the single-file insert sheet keep them, and
// what they make of them. Values are Python literal text, never checked.
namespace FactoryArguments {

using Values = std::map<std::string, std::string>;

// Spaces and tabs off both ends (line breaks stay).
std::string trimmed(const std::string& value);

// The explicit arguments in parameter order: trimmed values, leaving out
// blank ones and those equal to the parameter's default.
std::vector<LibraryFactoryArgument> current(const LibraryFactory& factory, const Values& values);

// Every parameter without a default has a value that is not blank.
bool requiredValuesFilled(const LibraryFactory& factory, const Values& values);

// Each parameter without a default that offers choices gets its first one.
void preselectRequiredChoices(const LibraryFactory& factory, Values& values);

}  // namespace FactoryArguments

}  // namespace brenmoor
