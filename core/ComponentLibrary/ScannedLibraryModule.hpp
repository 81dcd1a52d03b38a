#pragma once

#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

// A parameter of a factory after `cad`. Defaults and choices are Python
// source text: a string as its JSON-quoted text, anything else as written.
struct LibraryFactoryParameter {
    std::string name;
    std::optional<std::string> defaultValue;
    std::optional<std::vector<std::string>> choices;

    friend bool operator==(const LibraryFactoryParameter&, const LibraryFactoryParameter&) = default;
};

// A top-level function `f(cad, ...)` of a library module.
struct LibraryFactory {
    std::string name;
    std::optional<std::string> summary;
    std::vector<LibraryFactoryParameter> parameters;

    friend bool operator==(const LibraryFactory&, const LibraryFactory&) = default;
};

// What a scan of one module found, without running it.
struct ScannedLibraryModule {
    std::string libraryName;
    std::string moduleName;
    // `__library_version__` as Python's str() writes the assigned constant.
    std::optional<std::string> version;
    std::optional<std::string> summary;
    // In the order of their definitions.
    std::vector<LibraryFactory> factories;

    friend bool operator==(const ScannedLibraryModule&, const ScannedLibraryModule&) = default;
};

}  // namespace brenmoor
