/*
 * Finds component libraries on disk, the standard one in the resource folder and custom ones under
 * a root in the user's documents. Discovery lists the modules of each candidate folder and keeps
 * the folder only if it has some. The default root is worked out from the environment and the
 * user's XDG settings. Missing folders and unset variables lead to fallbacks or empty results, not
 * errors.
 */
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "Commands/PythonResources.hpp"
#include "ComponentLibrary/LibraryFiles.hpp"

namespace brenmoor::ComponentLibraryCatalog {

namespace fs = std::filesystem;

namespace {

fs::path catalogHomeFolder() {
    const char* home = std::getenv("HOME");
    // An empty HOME counts as unset, and the root folder stands in for it.
    return home && *home ? fs::path(home) : fs::path("/");
}

// XDG_DOCUMENTS_DIR="$HOME/Documents" or an absolute path, as xdg-user-dirs writes it.
std::optional<fs::path> xdgDocumentsFolder(const fs::path& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const fs::path configFolder = config && *config ? fs::path(config) : home / ".config";
    // If the file is missing, the first getline fails and the result stays empty, which makes the
    // caller fall back to Documents in the home folder.
    std::ifstream in(configFolder / "user-dirs.dirs");
    std::string line;
    std::optional<fs::path> found;
    while (std::getline(in, line)) {
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        // The key must start the line, so a line commented out with "#" is passed over.
        if (line.rfind(key, 0) != 0) continue;
        const auto close = line.find('"', key.size());
        if (close == std::string::npos) continue;
        std::string value = line.substr(key.size(), close - key.size());
        if (value.rfind("$HOME", 0) == 0) {
            // "$HOME/Documents" leaves "/Documents" after the five characters are cut.
            // relative_path drops the leading slash, since joining an absolute path would replace
            // the home folder instead of extending it. A later matching line overrides an earlier
            // one.
            found = home / fs::path(value.substr(5)).relative_path();
        } else if (!value.empty() && value.front() == '/') {
            found = fs::path(value);
        }
    }
    return found;
}

}  // namespace

std::optional<fs::path> standardLibraryURL(const std::optional<fs::path>& resourceFolder) {
    if (!resourceFolder) return std::nullopt;
    const auto url = *resourceFolder / "Library";
    std::error_code unknown;
    // The error_code form makes a path that can't be examined count as absent instead of throwing.
    if (!fs::exists(url, unknown)) return std::nullopt;
    return url;
}

std::optional<fs::path> standardLibraryURL() { return standardLibraryURL(PythonResources::folder()); }

fs::path defaultCustomLibrariesRoot() {
    const auto home = catalogHomeFolder();
    return xdgDocumentsFolder(home).value_or(home / "Documents") / "ZurizireVEZ" / "Libraries";
}

std::vector<fs::path> componentModules(const fs::path& folder) {
    return LibraryFiles::entries(folder,
                                 [](const fs::directory_entry& entry) {
                                     // A folder, a FIFO or a device named "x.py" is no module.
                                     std::error_code unknown;
                                     return entry.path().extension() == ".py" &&
                                            !entry.path().filename().string().starts_with('_') &&
                                            entry.is_regular_file(unknown);
                                 })
        .value_or(std::vector<fs::path>{});
}

std::vector<ComponentLibrary> discoverLibraries(const std::optional<fs::path>& customRoot,
                                                const std::optional<fs::path>& resourceFolder) {
    std::vector<ComponentLibrary> libraries;
    if (const auto standard = standardLibraryURL(resourceFolder)) {
        auto modules = componentModules(*standard);
        // The flag, not the name, marks the standard library: a custom folder may also be called
        // "standard".
        if (!modules.empty()) libraries.push_back({"standard", *standard, true, std::move(modules)});
    }
    const auto folders =
        LibraryFiles::entries(customRoot.value_or(defaultCustomLibrariesRoot()), LibraryFiles::isFolder);
    // A custom root that can't be listed, for example because it was never created, still leaves
    // the standard library in the result.
    if (!folders) return libraries;
    for (const auto& folder : *folders) {
        auto modules = componentModules(folder);
        if (!modules.empty()) libraries.push_back({folder.filename().string(), folder, false, std::move(modules)});
    }
    return libraries;
}

std::vector<ComponentLibrary> discoverLibraries(const std::optional<fs::path>& customRoot) {
    return discoverLibraries(customRoot, PythonResources::folder());
}

}  // namespace brenmoor::ComponentLibraryCatalog
