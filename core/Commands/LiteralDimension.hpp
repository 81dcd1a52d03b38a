#pragma once

#include <string>

#include "Design/VarRef.hpp"

namespace brenmoor {

// A dimension whose script line gives a plain number: the fixed design
// variable the number was written into, and the parameter that held it. A
// new number there is a new value of that variable, nothing more.
struct LiteralDimension {
    std::string parameter;
    VarRef ref{};

    friend bool operator==(const LiteralDimension&, const LiteralDimension&) = default;
};

}  // namespace brenmoor
