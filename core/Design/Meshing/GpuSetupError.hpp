#pragma once

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// The graphics processor was found but cannot mesh: the kernel library does
// not build on it, or a kernel the mesher needs is missing. The mesher logs
// it once and every job meshes on the processor.
class GpuSetupError : public BrenmoorError {
public:
    using BrenmoorError::BrenmoorError;
};

}  // namespace brenmoor
