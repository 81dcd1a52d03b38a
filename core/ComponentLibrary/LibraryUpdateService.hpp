#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "ComponentLibrary/ComponentLibrary.hpp"
#include "ComponentLibrary/VendoredFileStatus.hpp"

namespace brenmoor {

// What an update did with the outdated copies.
struct LibraryUpdateResult {
    // Relative paths of the copies written again.
    std::vector<std::string> rewritten;
    // Outdated copies left as they were: their folder names no given
    // library, or their header names another library or module than the
    // folder and file, so no copy would replace them with what they were
    // compared with. Callers never report "up to date" over them.
    std::vector<std::string> notRewritten;

    friend bool operator==(const LibraryUpdateResult&, const LibraryUpdateResult&) = default;
};

// Compares the library modules copied into a project ("lib/<library>/*.py")
// with their libraries, and copies the outdated ones again. Where two
// libraries share a name (the standard one and a custom folder called
// "standard"), the first in the list counts.
namespace LibraryUpdateService {

// One status per copy, libraries' folders and files in name order. Never fails.
std::vector<VendoredFileStatus> status(const std::filesystem::path& documentFolder,
                                       const std::vector<ComponentLibrary>& libraries);

// Rewrites each outdated copy from its library, edits and all. Throws what
// the copy throws (LibraryVendoringError); files rewritten before stay.
LibraryUpdateResult updateOutdated(const std::filesystem::path& documentFolder,
                                   const std::vector<ComponentLibrary>& libraries);

}  // namespace LibraryUpdateService

}  // namespace brenmoor
