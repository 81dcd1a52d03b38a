#pragma once

#include <cstdint>
#include <string>

namespace brenmoor {

// A script scalar variable (`w = cad.variable(5)`) bound to the design
// variable that holds its value.
struct ScalarVariableBinding {
    std::string name;
    std::int64_t ref = 0;

    friend bool operator==(const ScalarVariableBinding&, const ScalarVariableBinding&) = default;
};

}  // namespace brenmoor
