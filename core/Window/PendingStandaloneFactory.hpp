#pragma once

#include <filesystem>
#include <string>

#include "ComponentLibrary/ScannedLibraryModule.hpp"
#include "Utilities/ObjectId.hpp"

namespace brenmoor {

// A factory module chosen from a single file, waiting in the standalone
// factory sheet for its factory and arguments.
struct PendingStandaloneFactory {
    ObjectId id = nextObjectId();
    std::filesystem::path sourceURL;
    // The document's folder, into which the module is copied.
    std::filesystem::path workingDirectory;
    // The name under which the module is copied and imported.
    std::string moduleName;
    ScannedLibraryModule module;
};

}  // namespace brenmoor
