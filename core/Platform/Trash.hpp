#pragma once

#include <filesystem>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

class TrashError : public BrenmoorError {
public:
    using BrenmoorError::BrenmoorError;
};

// Puts a file or folder out of the way without destroying anything, for an
// action that replaces it: into the desktop's trash (the freedesktop.org
// trash of the user's data folder, or the ".Trash-<uid>" folder at the top
// of the item's own file system when it lies on another one), where the
// file manager can restore it (no trash folder at the system root itself);
// where there is no trash, beside the item
// as "<name>~N" (the first N from 1 that is free).
namespace Trash {

// Returns where the item now lies. Throws TrashError when it cannot be
// moved at all; the item is then where it was.
std::filesystem::path moveAside(const std::filesystem::path& item);

}  // namespace Trash

}  // namespace brenmoor
