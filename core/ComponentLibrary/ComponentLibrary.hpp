#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace brenmoor {

// One library of parametric parts: a folder of Python modules.
struct ComponentLibrary {
    // "standard" for the library that ships with the program; otherwise the
    // name of the library's folder.
    std::string name;
    std::filesystem::path url;
    bool isStandard = false;
    // In the catalog's order of module names.
    std::vector<std::filesystem::path> moduleURLs;

    friend bool operator==(const ComponentLibrary&, const ComponentLibrary&) = default;
};

}  // namespace brenmoor
