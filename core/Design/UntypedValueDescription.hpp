#pragma once

#include <string>

#include "Design/CADUntypedValue.hpp"

namespace brenmoor {

// A value's plain textual form, for messages ("true", "12", "2.5", a text
// as it is, an object by its class).
std::string describe(const CADUntypedValue& value);

}  // namespace brenmoor
