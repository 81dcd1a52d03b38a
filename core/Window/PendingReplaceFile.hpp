#pragma once

#include <functional>
#include <string>

#include "Utilities/ObjectId.hpp"

namespace brenmoor {

// An added file that would overwrite one of the project's: while the window
// holds it, "Replace File?" asks; Replace runs `onReplace`, which adds the
// file again with overwriting allowed.
struct PendingReplaceFile {
    ObjectId id = nextObjectId();
    // The existing file's name (last path component).
    std::string fileName;
    std::function<void()> onReplace;
};

}  // namespace brenmoor
