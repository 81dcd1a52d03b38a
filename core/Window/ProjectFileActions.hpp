#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ComponentLibrary/ComponentLibrary.hpp"
#include "ComponentLibrary/LibraryInsertionRequest.hpp"
#include "ComponentLibrary/StandaloneComponentInsertService.hpp"
#include "Window/PendingStandaloneFactory.hpp"

namespace brenmoor {

class DocumentWindowState;
class SerialQueue;
class WindowDocumentSession;

// The document window's actions on files around the document: converting
// it to a project bundle, exporting a bundle's script as a flat script,
// adding files and component files to the project, making a component of
// the design, placing library parts and component files into the script
// (the module copied into the project, the lines written through the
// logger, the script run again) and updating the copied library modules.
// Outcomes go to the application log; refusals the user must see at once
// also to the sketch model's "Action Failed" message. The questions they
// ask wait in the window state; the desktop is the state's platform.
// Main thread only.
class ProjectFileActions : public std::enable_shared_from_this<ProjectFileActions> {
public:
    using LibraryLookup = std::function<std::vector<ComponentLibrary>()>;
    using Classifier = std::function<StandaloneComponentInsertService::Classification(const std::filesystem::path&)>;

    // File chooser filters.
    static constexpr const char* pythonFilter = "*.py";
    static constexpr const char* bundleFilter = "*.bmcad";

    // `libraries`: the installed libraries (by default the catalog's);
    // `classifier`: what a picked file is (by default the program's analysis).
    static std::shared_ptr<ProjectFileActions> create(std::shared_ptr<DocumentWindowState> state,
                                                      LibraryLookup libraries = {}, Classifier classifier = {});
    ~ProjectFileActions();
    ProjectFileActions(const ProjectFileActions&) = delete;
    ProjectFileActions& operator=(const ProjectFileActions&) = delete;

    // ---- Project files ----
    // Asks where (proposing the script's name, ".bmcad" appended), then converts.
    void runBundleConversionPanel(const std::optional<LibraryInsertionRequest>& carrying = std::nullopt);
    // Writes the bundle with the logger's script (and the carried part's
    // lines at its end), approves it for running, and on the next turn opens
    // it in a window that takes this one's frame; this window then closes
    // without asking (its text is in the bundle). A failed opening keeps it.
    void convertToBundle(const std::filesystem::path& bundle, const std::optional<LibraryInsertionRequest>& carrying);
    void exportAsFlatScript();
    // The script and the project files it imports, written beside `file`.
    void exportFlatScriptTo(const std::filesystem::path& file);
    void addFileToProject();
    // A name collision asks "Replace File?" first.
    void performAddFile(const std::filesystem::path& file, const std::filesystem::path& projectFolder, bool overwrite);
    // A blank component in a new file, opened in its own window.
    void newComponentFile();
    // Writes the blank component to `file`, approves it for running and opens it.
    void createComponentFile(const std::filesystem::path& file);
    void openComponentFile(const std::filesystem::path& file);
    // The exported bodies become a component module beside the script, and
    // the script an assembly placing one instance of it. A module of that
    // name already there asks "Replace File?" first (unless `overwrite`);
    // the name of a standard Python module is refused.
    void makeComponentFromDesign(const std::string& name, bool overwrite = false);

    // ---- Library parts ----
    // A bundle inserts at once; a flat script asks first ("Convert to
    // Project Bundle?", whose answers convert carrying the request or insert
    // into the flat script's folder); an unsaved document converts at once.
    void insertLibraryPart(const LibraryInsertionRequest& request);
    // Copies the module under "lib/" of the document folder, writes the
    // import (once), call and instance lines and runs the script again.
    void performLibraryInsert(const LibraryInsertionRequest& request);
    // Refreshes the outdated copies and reports every copy it left alone.
    void updateFromLibrary();

    // ---- Components from a single file ----
    // Asks for the file, then classifies it.
    void insertComponentFromFile();
    // Classifies the picked file off the main thread, then opens the factory
    // sheet, places the component file, or refuses a helper module.
    void insertComponentFile(const std::filesystem::path& file, const std::filesystem::path& workingDirectory);
    // The chosen factory of a pending module, with its arguments.
    void placeStandaloneFactory(const PendingStandaloneFactory& pending, const LibraryFactory& factory,
                                const std::vector<LibraryFactoryArgument>& arguments, bool overwrite);
    void placeStandaloneFixedInstance(const std::filesystem::path& source,
                                      const std::filesystem::path& workingDirectory, const std::string& componentName,
                                      bool overwrite);

private:
    ProjectFileActions(std::shared_ptr<DocumentWindowState> state, LibraryLookup libraries, Classifier classifier);
    DocumentWindowState& state() const;
    WindowDocumentSession& session() const;
    // The part and instance variables: the prefix and the next number whose
    // name the script does not use yet.
    std::string freshVariableName(const std::string& prefix);
    void classified(const std::filesystem::path& file, const std::filesystem::path& workingDirectory,
                    const StandaloneComponentInsertService::Classification& classification);
    // The project copy of `source`, or nothing when a question or an error
    // stopped the placement.
    struct ProjectCopy;
    std::optional<ProjectCopy> copyIntoProject(const std::filesystem::path& source,
                                               const std::filesystem::path& workingDirectory, bool overwrite,
                                               std::function<void()> onReplace);
    // "Replace File?" over the project file that `source` would replace.
    void askReplace(const std::filesystem::path& source, std::function<void()> onReplace);
    void writeLinesAndRun(const std::vector<std::string>& lines);
    void showActionFailure(const std::string& message);
    // The document's own script: a bundle's "main.py" or the flat script.
    std::filesystem::path documentScript() const;
    // Opens the document on a later turn; a failure is logged under
    // `title`. In place: the new window takes this one's frame, and this one
    // closes without asking.
    void openLater(const std::filesystem::path& document, const std::string& title, bool inPlace = false);

    // Weak: the window state owns its actions.
    std::weak_ptr<DocumentWindowState> state_;
    LibraryLookup libraries_;
    Classifier classifier_;
    std::unique_ptr<SerialQueue> classificationQueue_;
};

}  // namespace brenmoor
