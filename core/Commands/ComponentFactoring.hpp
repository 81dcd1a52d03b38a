#pragma once

#include <string>
#include <string_view>

namespace brenmoor {

// Texts generated for components.
namespace ComponentFactoring {

// A module or component name made from free text: a Python identifier of
// ASCII letters, digits and "_" ("My Part" → "My_Part", "2gear" → "gear"),
// "component" when nothing usable is left.
std::string sanitizedName(std::string_view text);

}  // namespace ComponentFactoring

}  // namespace brenmoor
