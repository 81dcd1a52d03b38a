#pragma once

#include <filesystem>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

class TemporaryDirectoryError : public BrenmoorError {
public:
    using BrenmoorError::BrenmoorError;
};

namespace TemporaryDirectory {

// A relative TMPDIR names another folder in every working directory: a run
// started in the script's folder would look for its files elsewhere. Made
// absolute against the folder the program starts in, before any thread or
// child exists (it rewrites the environment).
void makeEnvironmentAbsolute();

// The folder for temporary files: TMPDIR when set, else /tmp. Throws
// TemporaryDirectoryError naming the variable and its path when TMPDIR
// names no folder, so that the user learns what to fix.
std::filesystem::path path();

}  // namespace TemporaryDirectory

}  // namespace brenmoor
