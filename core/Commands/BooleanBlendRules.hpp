#pragma once

#include <functional>
#include <string>

#include "Commands/CADCommandError.hpp"
#include "Design/Bodies/BlendMode.hpp"

namespace brenmoor {

// The blend rules of boolean bodies, shared by the parser (parse errors) and
// the executor (invalid references).
namespace BooleanBlendRules {

using ErrorFactory = std::function<CADCommandError(const std::string& message)>;

// Sharp needs radius 0; smooth and chamfer need exactly two bodies and a
// radius above 0. Throws the factory's error for the first broken rule.
void validate(int bodyCount, BlendMode blendMode, double blendRadius, const ErrorFactory& error);

}  // namespace BooleanBlendRules

}  // namespace brenmoor
