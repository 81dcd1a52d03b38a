#pragma once

#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// A package the 3MF writer cannot describe, e.g. one past the limits of a
// plain (non-ZIP64) archive. File-system failures arrive as AtomicFileError.
class ThreeMFExportError : public BrenmoorError {
public:
    using BrenmoorError::BrenmoorError;
};

}  // namespace brenmoor
