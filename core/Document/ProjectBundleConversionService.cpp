/*
 * Turns a script and the local modules it imports into either a new bundle folder or a flat script
 * with its modules beside it. Both operations use planDependencyClosure() to decide what goes
 * where, and both return the modules' relative paths. They protect existing files differently:
 * convert() assembles everything in a staging folder and then moves it, while exportFlatScript()
 * checks all targets before writing directly.
 */
#include "Document/ProjectBundleConversionService.hpp"

#include <system_error>

#include "Commands/ImportScanner.hpp"
#include "Document/DocumentFileError.hpp"
#include "Document/ProjectFiles.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileContents.hpp"
#include "Utilities/AppLogger.hpp"

namespace fs = std::filesystem;

namespace brenmoor::ProjectBundleConversionService {

namespace {

constexpr std::string_view bundleConvertLabel = "Convert to Project Bundle";
constexpr std::string_view flatExportLabel = "Export as Flat Script";

// One module to carry over. The relative path is kept below the target folder, so "parts/gear.py"
// under the working directory becomes "parts/gear.py" under the target and the script's imports
// keep their layout.
struct PlannedModuleCopy {
    std::string moduleName;
    std::string relativePath;
    fs::path source;
    fs::path target;
    // The target resolves to the source itself, as when a flat script is exported into its own
    // working directory; such an entry must not be copied.
    bool inPlace = false;
};

// The script's local modules that lie under its working directory, each
// with where it goes below `targetFolder`; the others are logged and left out.
std::vector<PlannedModuleCopy> planDependencyClosure(std::string_view script,
                                                     const std::optional<fs::path>& sourceWorkingDirectory,
                                                     const fs::path& targetFolder, std::string_view label) {
    std::vector<PlannedModuleCopy> plan;
    // Without a working directory there is no root to place modules against, so the script travels
    // alone.
    if (!sourceWorkingDirectory) return plan;
    // Root and sources are both resolved before they are compared, so a module reached through a
    // link is judged by where it really lies.
    const auto root = ProjectFiles::resolvedPath(*sourceWorkingDirectory);
    for (const auto& module : ImportScanner::scan(script, sourceWorkingDirectory)) {
        const auto source = ProjectFiles::resolvedPath(module.fileURL);
        const auto relative = ProjectFiles::relativePathUnder(source, root);
        if (!relative) {
            AppLogger::warning(AppLogCategory::script, std::string(label) + ": " + module.moduleName + " (" +
                                                           module.fileURL.string() +
                                                           ") does not resolve under the working directory — skipped");
            continue;
        }
        const auto target = targetFolder / *relative;
        plan.push_back({module.moduleName, *relative, source, target, ProjectFiles::resolvedPath(target) == source});
    }
    return plan;
}

std::vector<std::string> relativePaths(const std::vector<PlannedModuleCopy>& plan) {
    std::vector<std::string> paths;
    for (const auto& entry : plan) paths.push_back(entry.relativePath);
    return paths;
}

// The script as a saved document holds it: ending in a newline, so that a
// line another program appends starts a line of its own.
void writeScriptFile(const fs::path& file, std::string_view script) {
    try {
        AtomicFile::write(file, ZurizireVEZV3Document::savedScriptText(std::string(script)));
    } catch (const AtomicFileError& failure) {
        throw DocumentFileError::fileSystem(failure.description());
    }
}

}  // namespace

std::vector<std::string> convert(std::string_view script, const std::optional<fs::path>& sourceWorkingDirectory,
                                 const fs::path& destination) {
    if (sourceWorkingDirectory) {
        const auto root = ProjectFiles::resolvedPath(*sourceWorkingDirectory);
        const auto target = ProjectFiles::resolvedPath(destination);
        // Refuses the working directory itself and any folder above it. With the project in
        // /a/b/src, the destinations /a/b/src and /a/b are refused, while /a/b/src/out passes.
        if (root == target || ProjectFiles::relativePathUnder(root, target)) {
            throw DocumentFileError::fileSystem(std::string(bundleConvertLabel) +
                                                ": the destination holds the project's own files.");
        }
    }
    std::error_code error;
    fs::create_directories(destination.parent_path(), error);
    if (error) {
        throw DocumentFileError::fileSystem("Could not create the folder " + destination.parent_path().string() + ": " +
                                            error.message() + ".");
    }
    // Created next to the destination and filled completely first, so a failure while writing or
    // copying leaves the destination itself untouched.
    const auto staging = ProjectFiles::makeSiblingFolder(destination, "converting");
    try {
        // Written before the modules, so that the existence check below also catches an imported
        // module whose relative path is "main.py".
        writeScriptFile(staging / "main.py", script);
        const auto plan = planDependencyClosure(script, sourceWorkingDirectory, staging, bundleConvertLabel);
        for (const auto& entry : plan) {
            // The bundle is new: only its own "main.py" can be in the way.
            if (ProjectFiles::exists(entry.target)) {
                throw DocumentFileError::fileSystem("The module " + entry.moduleName + " (" + entry.relativePath +
                                                    ") has the name of a file the bundle already holds.");
            }
            ProjectFiles::copyFile(entry.source, entry.target);
        }
        ProjectFiles::moveIntoPlace(staging, destination);
        return relativePaths(plan);
    } catch (...) {
        // The error_code overload does not throw for file system errors, so a failed cleanup does
        // not replace the exception being passed on.
        fs::remove_all(staging, error);
        throw;
    }
}

std::vector<std::string> exportFlatScript(std::string_view script,
                                          const std::optional<fs::path>& sourceWorkingDirectory,
                                          const fs::path& destination) {
    const auto plan = planDependencyClosure(script, sourceWorkingDirectory, destination.parent_path(), flatExportLabel);
    // Everything is checked before the first byte is written.
    const auto chosen = ProjectFiles::resolvedPath(destination);
    std::vector<const PlannedModuleCopy*> copies;
    for (const auto& entry : plan) {
        // Writing the script there would overwrite a module: either the original in the working
        // directory or the place its copy is meant for.
        if (entry.source == chosen || ProjectFiles::resolvedPath(entry.target) == chosen) {
            throw DocumentFileError::fileSystem(std::string(flatExportLabel) + ": " + destination.filename().string() +
                                                " is one of the script's own modules.");
        }
        if (entry.inPlace) continue;
        if (ProjectFiles::exists(entry.target)) {
            const auto contents = readFileContents(entry.source);
            // An identical file already there counts as exported. If the source cannot be read,
            // equality cannot be shown and the export is refused.
            if (contents && ProjectFiles::hasContents(entry.target, *contents)) continue;
            throw DocumentFileError::fileSystem(std::string(flatExportLabel) + ": " + entry.relativePath +
                                                " already exists in the destination folder with other content.");
        }
        // Points into plan, which is const and outlives the copying, so the pointers stay valid.
        copies.push_back(&entry);
    }
    writeScriptFile(destination, script);
    for (const auto* entry : copies) ProjectFiles::copyFile(entry->source, entry->target);
    // Lists the whole plan, including modules that were already in place or identical and so were
    // not copied.
    return relativePaths(plan);
}

}  // namespace brenmoor::ProjectBundleConversionService
