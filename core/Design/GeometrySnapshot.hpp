#pragma once

#include "Design/Design.hpp"

namespace brenmoor {

// An independent copy of a design's variable state: values and the fixed and
// driving reference sets.
struct GeometrySnapshot {
    VariableTable dofValues;
    RefSet fixedDOFs;
    RefSet drivingDOFs;
};

}  // namespace brenmoor
