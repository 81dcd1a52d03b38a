#include "Document/ProjectFileImportService.hpp"

#include <system_error>

#include "Commands/ComponentFactoring.hpp"
#include "Commands/ImportScanner.hpp"
#include "Document/DocumentFileError.hpp"
#include "Document/ProjectFiles.hpp"
#include "Platform/FileContents.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Utf8.hpp"

namespace fs = std::filesystem;

namespace brenmoor::ProjectFileImportService {

ImportError ImportError::nameCollision(const fs::path& existing) {
    return {Kind::nameCollision, "A file named " + existing.filename().string() + " already exists in the project."};
}

ImportError ImportError::notPython() { return {Kind::notPython, "Only Python (.py) files can be added to a project."}; }

ImportError ImportError::ownScript(const fs::path& script) {
    return {Kind::ownScript, script.filename().string() + " is the document's own script and cannot be replaced."};
}

namespace {
bool hasPythonExtension(const fs::path& file) {
    const auto extension = file.extension().string();
    return extension.size() == 3 && extension[0] == '.' && (extension[1] | 0x20) == 'p' && (extension[2] | 0x20) == 'y';
}
}  // namespace

Result addFile(const fs::path& file, const fs::path& projectFolder, bool overwrite, const fs::path& documentScript) {
    if (!hasPythonExtension(file)) throw ImportError::notPython();
    const auto baseName = file.stem().string();
    Result result;
    result.moduleName = ComponentFactoring::sanitizedName(baseName);
    result.wasRenamed = result.moduleName != baseName;
    result.destinationURL = projectFolder / (result.moduleName + ".py");

    const auto destination = ProjectFiles::resolvedPath(result.destinationURL);
    if (ProjectFiles::resolvedPath(file) == destination) return result;
    if (destination == ProjectFiles::resolvedPath(documentScript)) throw ImportError::ownScript(result.destinationURL);
    const bool existed = ProjectFiles::exists(result.destinationURL);
    if (existed && !overwrite) throw ImportError::nameCollision(result.destinationURL);

    std::error_code error;
    fs::create_directories(projectFolder, error);
    if (error) {
        throw DocumentFileError::fileSystem("Could not create the folder " + projectFolder.string() + ": " +
                                            error.message() + ".");
    }
    // Renamed into place: a failed copy leaves the replaced file as it was.
    ProjectFiles::copyFile(file, result.destinationURL);
    result.didOverwrite = existed;
    return result;
}

std::vector<std::string> copyMissingSiblings(const fs::path& file, const fs::path& projectFolder) {
    std::vector<std::string> copied;
    const auto text = readFileContents(file);
    if (!text || !Utf8::isValid(*text)) return copied;
    for (const auto& module : ImportScanner::scan(*text, file.parent_path())) {
        if (module.isVendored) continue;
        const auto target = projectFolder / module.fileURL.filename();
        if (ProjectFiles::exists(target)) continue;
        if (ProjectFiles::resolvedPath(module.fileURL) == ProjectFiles::resolvedPath(target)) continue;
        try {
            ProjectFiles::copyFile(module.fileURL, target);
            copied.push_back(module.moduleName);
        } catch (const BrenmoorError& failure) {
            AppLogger::warning(AppLogCategory::script, "Add File: could not copy dependency " +
                                                           module.fileURL.filename().string() + ": " +
                                                           failure.description());
        }
    }
    return copied;
}

}  // namespace brenmoor::ProjectFileImportService
