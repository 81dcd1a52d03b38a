#pragma once

#include <string>

#include "Design/VarRef.hpp"

namespace brenmoor {

// A script scalar variable (`w = cad.variable(5)`) bound to the design
// variable that holds its value.
struct ScalarVariableBinding {
    std::string name;
    VarRef ref{};

    friend bool operator==(const ScalarVariableBinding&, const ScalarVariableBinding&) = default;
};

}  // namespace brenmoor
