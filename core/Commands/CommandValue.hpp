#pragma once

#include <string>
#include <variant>

namespace brenmoor {

// A constraint parameter or a dimension of a body command: a number, or a
// text that names an element or scalar variable or holds a dimension
// expression, resolved against the design when the command runs.
using CommandValue = std::variant<double, std::string>;

}  // namespace brenmoor
