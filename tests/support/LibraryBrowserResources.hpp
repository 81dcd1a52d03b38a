#pragma once

#include <filesystem>
#include <string>

// A resource folder as the installed program has it, made of links into the
// source tree: the Python modules and the standard "Library".
inline std::filesystem::path makeLibraryBrowserResources(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    const fs::path source(BRENMOOR_SOURCE_DIR);
    const auto resources = folder / "resources";
    fs::create_directories(resources);
    for (const auto& entry : fs::directory_iterator(source / "python")) {
        fs::create_symlink(entry.path(), resources / entry.path().filename());
    }
    fs::create_directory_symlink(source / "Library", resources / "Library");
    return resources;
}
