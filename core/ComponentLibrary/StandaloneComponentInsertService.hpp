#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "ComponentLibrary/ScannedLibraryModule.hpp"

namespace brenmoor {

// What a Python file the user picked to insert as a component is: a module of
// factory functions, a component file, or a helper module that is neither.
namespace StandaloneComponentInsertService {

struct FactoryModule {
    ScannedLibraryModule module;
};
struct FixedInstance {
    std::string componentName;
};
struct PlainHelper {
    std::string reason;
};
using Classification = std::variant<FactoryModule, FixedInstance, PlainHelper>;

// Scans the file as library "local" first (a module with a factory is a
// factory module, whatever else it holds), then analyses its text. Blocks
// while Python runs, one process after the other. Throws the scan's
// ComponentLibraryCatalogError (also for a file that cannot be read) and the
// analyser's ComponentShape::AnalyzeError. `resourceFolder` stands in for
// the program's Python modules.
Classification classify(const std::filesystem::path& file,
                        const std::optional<std::filesystem::path>& resourceFolder = std::nullopt);

}  // namespace StandaloneComponentInsertService

}  // namespace brenmoor
