#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ComponentLibrary/ComponentLibrary.hpp"
#include "ComponentLibrary/ScannedLibraryModule.hpp"

namespace brenmoor {

class PythonRunnerError;

// Finds the libraries of parametric parts and reads what their modules
// offer. No state: every call reads the file system afresh. The overloads
// that take a resource folder stand in for the program's own (the folder of
// its Python modules, which holds the standard library as "Library").
namespace ComponentLibraryCatalog {

// The standard library folder, when something exists there.
std::optional<std::filesystem::path> standardLibraryURL();
std::optional<std::filesystem::path> standardLibraryURL(const std::optional<std::filesystem::path>& resourceFolder);

// The user's documents folder + "ZurizireVEZ/Libraries"; not created. The
// documents folder is XDG_DOCUMENTS_DIR of "$XDG_CONFIG_HOME/user-dirs.dirs",
// else "Documents" in the home folder.
std::filesystem::path defaultCustomLibrariesRoot();

// The folder's direct entries named "*.py" (case-sensitively) that do not
// begin with "_" and are regular files (a link to one included), in name
// order; empty when the folder cannot be listed.
std::vector<std::filesystem::path> componentModules(const std::filesystem::path& folder);

// The standard library (when it has modules), then each subfolder of the
// custom root that has modules, in name order. No root given: the default.
std::vector<ComponentLibrary> discoverLibraries(const std::optional<std::filesystem::path>& customRoot = std::nullopt);
std::vector<ComponentLibrary> discoverLibraries(const std::optional<std::filesystem::path>& customRoot,
                                                const std::optional<std::filesystem::path>& resourceFolder);

// Reads the module's factories, their parameters, defaults and choices with
// a Python program that parses the module and never runs it. Blocks while
// Python runs (at most 30 seconds). Throws ComponentLibraryCatalogError.
ScannedLibraryModule scanModule(const std::filesystem::path& moduleURL, const std::string& libraryName);
ScannedLibraryModule scanModule(const std::filesystem::path& moduleURL, const std::string& libraryName,
                                const std::optional<std::filesystem::path>& resourceFolder);

// The scanner's JSON report as a module record; throws scanFailed with
// "bad scanner output: " and the output's first 300 characters.
ScannedLibraryModule readScanReport(std::string_view output, const std::string& libraryName,
                                    const std::string& moduleName);

// A runner's failure as the scan reports it: the case, then its labelled
// values (timedOut(seconds: 30.0), executionFailed(stderr: "…", exitCode: 1)).
std::string reflectedForm(const PythonRunnerError& error);

}  // namespace ComponentLibraryCatalog

}  // namespace brenmoor
