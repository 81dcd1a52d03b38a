#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "ComponentLibrary/ComponentLibrary.hpp"
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "ComponentLibrary/LibraryInsertionRequest.hpp"

// Library folders for the browser's tests: a resource folder whose
// "Library" holds the standard modules, and a custom root beside it.
namespace LibraryBrowserFixtures {

inline void writeModule(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The program's Python modules in the source tree.
inline std::filesystem::path sourcePythonModules() { return std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python"; }

// The standard library as the program ships it.
inline brenmoor::ComponentLibrary shippedStandardLibrary() {
    const auto folder = std::filesystem::path(BRENMOOR_SOURCE_DIR) / "Library";
    return {"standard", folder, true, brenmoor::ComponentLibraryCatalog::componentModules(folder)};
}

// A request for a factory of the shipped standard library, scanned for real.
inline brenmoor::LibraryPreviewRequest standardPreviewRequest(
    const std::string& module, std::vector<brenmoor::LibraryFactoryArgument> arguments = {}) {
    const auto library = shippedStandardLibrary();
    auto scanned = brenmoor::ComponentLibraryCatalog::scanModule(
        library.url / (module + ".py"), "standard", sourcePythonModules());
    auto factory = scanned.factories.front();
    return {{library, std::move(scanned), std::move(factory), std::move(arguments)}};
}

}  // namespace LibraryBrowserFixtures
