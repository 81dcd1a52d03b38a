#pragma once

#include <string>

#include "Design/VarRef.hpp"

namespace brenmoor {

// The value a new dimension holds: the design variable its constraint reads
// and the text written for it in the script line (a constant's text or a
// variable's script name), made by the dimension input sheet.
struct SketchDimensionBinding {
    VarRef ref;
    std::string expression;
};

}  // namespace brenmoor
