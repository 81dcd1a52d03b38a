#pragma once

#include <string>

#include "Design/VarRef.hpp"

namespace brenmoor {

// A named dimension variable as the variables panel lists it.
struct DimensionVariableDescriptor {
    std::string name;
    VarRef ref{};
    double value = 0;
    bool isFixed = false;
    bool isDriving = false;

    // "fixed", else "driving", else "free".
    std::string statusLabel() const {
        if (isFixed) return "fixed";
        if (isDriving) return "driving";
        return "free";
    }

    friend bool operator==(const DimensionVariableDescriptor&, const DimensionVariableDescriptor&) = default;
};

}  // namespace brenmoor
