#pragma once

#include <filesystem>
#include <string>

namespace brenmoor {

// A local module that a script imports, directly or through another local module.
struct ImportedModule {
    // The qualified name it was found under: "helpers", or "lib.<library>.<module>"
    // for a module copied from a component library.
    std::string moduleName;
    std::filesystem::path fileURL;
    // Found under "lib/<library>/".
    bool isVendored = false;

    // "<library>/<module>.py" for a library module, else the file name.
    std::string displayName() const;

    friend bool operator==(const ImportedModule&, const ImportedModule&) = default;
};

}  // namespace brenmoor
