#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "Design/ScalarVariableBinding.hpp"

namespace brenmoor {

class Body;
class Element2D;
class Element3D;

// A value of any type, as the command context receives one under a script
// name: nothing, a Boolean, an integer, a number, a text, a model object or
// a scalar binding. Integers and doubles stay apart. The objects are only
// held here, so their classes are declared, not included.
using CADUntypedValue =
    std::variant<std::monostate, bool, std::int64_t, double, std::string, std::shared_ptr<Element2D>,
                 std::shared_ptr<Element3D>, std::shared_ptr<Body>, ScalarVariableBinding>;

}  // namespace brenmoor
