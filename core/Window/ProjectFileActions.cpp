/*
 * Carries out the document window's file commands, keeping the asking apart from the doing. A
 * panel method shows a chooser and returns; its callback passes the chosen path to a worker
 * method, which does the file work inside a try block and logs a failure instead of letting it
 * escape. Callbacks hold a weak reference, so an answer that arrives after the window's actions
 * are gone does nothing. Before it opens a file that it has just written, a worker approves the
 * path and then hands it to the deferred opening. An overwrite question is left in the window
 * state, and its answer calls the worker again with overwriting allowed.
 */
#include "Window/ProjectFileActions.hpp"

#include <exception>
#include <utility>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/ComponentFactoring.hpp"
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "ComponentLibrary/LibraryInsertionService.hpp"
#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/ProjectBundleConversionService.hpp"
#include "Document/ProjectFileImportService.hpp"
#include "Document/ProjectFiles.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Platform/AtomicFile.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/PythonStandardModules.hpp"
#include "Utilities/SerialQueue.hpp"
#include "Window/DocumentCloseGuard.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

void logProjectAction(AppLogLevel level, const std::string& message) {
    AppLogger::log(level, AppLogCategory::script, message);
}

// Canonical form for comparing two names of one file.
fs::path sameFileForm(const fs::path& path) { return DocumentSession::canonicalScriptPath(path); }

}  // namespace

std::shared_ptr<ProjectFileActions> ProjectFileActions::create(std::shared_ptr<DocumentWindowState> state,
                                                               LibraryLookup libraries, Classifier classifier) {
    // The constructor is private, so make_shared cannot reach it. The object has to be owned by a
    // shared_ptr from the start, because weak_from_this() in the methods below would otherwise
    // give an empty reference and their callbacks would do nothing.
    return std::shared_ptr<ProjectFileActions>(
        new ProjectFileActions(std::move(state), std::move(libraries), std::move(classifier)));
}

// Each callable is tested for emptiness before it is moved from, and an empty one gives way to the
// built-in lookup or classification. The members can therefore be called later without a check.
ProjectFileActions::ProjectFileActions(std::shared_ptr<DocumentWindowState> state, LibraryLookup libraries,
                                       Classifier classifier)
    : state_(std::move(state)),
      libraries_(libraries ? std::move(libraries)
                           : LibraryLookup([] { return ComponentLibraryCatalog::discoverLibraries(); })),
      classifier_(classifier ? std::move(classifier) : Classifier([](const fs::path& file) {
          return StandaloneComponentInsertService::classify(file);
      })),
      classificationQueue_(std::make_unique<SerialQueue>("component file classification")) {}

// Defined here, where SerialQueue is a complete type; the header only declares it, and destroying
// the unique_ptr needs the full definition.
ProjectFileActions::~ProjectFileActions() = default;

// Only schedules the opening, so the caller returns before any window appears and cannot learn the
// outcome. The path and title are copied into the task because the caller's references may be gone
// by the time it runs.
void ProjectFileActions::openLater(const fs::path& document, const std::string& title, bool inPlace) {
    state().platform().defer([weak = weak_from_this(), document, title, inPlace] {
        auto self = weak.lock();
        if (!self) return;
        auto& platform = self->state().platform();
        try {
            if (inPlace) {
                platform.openDocumentInPlace(document);
            } else {
                platform.openDocument(document);
            }
        } catch (const std::exception& error) {
            logProjectAction(AppLogLevel::error, title + ": " + error.what());
            return;
        }
        // Reached only when the opening did not throw, since the catch above returns. Closing any
        // earlier could leave the user with neither window after a failed opening.
        if (inPlace) self->state().closeGuard().closeWithoutQuestion();
    });
}

// Stores the question and returns at once; nothing is overwritten until the answer runs
// `onReplace`. The name shown is built from the sanitized stem, because the file at risk is the
// project's copy and may be spelled differently from the picked file.
void ProjectFileActions::askReplace(const fs::path& source, std::function<void()> onReplace) {
    // The project file of the picked file's importable name.
    const auto existing = ComponentFactoring::sanitizedName(source.stem().string()) + ".py";
    state().setPrompt(&WindowPrompts::pendingReplaceFile,
                      std::optional(PendingReplaceFile{.fileName = existing, .onReplace = std::move(onReplace)}));
}

// ---- Converting and exporting ----

void ProjectFileActions::runBundleConversionPanel(const std::optional<LibraryInsertionRequest>& carrying) {
    // A document that has a file proposes its own stem and folder: "/work/gear.py" gives "gear" in
    // "/work". One without a file proposes "Untitled" and leaves the folder open.
    const auto& url = session().fileURL();
    FileChooserRequest request{.title = url ? "Convert to Project Bundle" : "Save Project",
                               .button = url ? "Convert" : "Save",
                               .message = {},
                               .proposedName = url ? url->stem().string() : "Untitled",
                               .startFolder = url ? std::optional(url->parent_path()) : std::nullopt,
                               .filters = {bundleFilter}};
    // The request is captured by value, since the chooser may answer after the caller's copy is
    // gone. No chosen location means no conversion, and the carried part is dropped with it.
    state().platform().chooseSaveLocation(request, [weakSelf = weak_from_this(), carrying](const auto& bundle) {
        auto self = weakSelf.lock();
        if (self && bundle) self->convertToBundle(*bundle, carrying);
    });
}

void ProjectFileActions::convertToBundle(const fs::path& bundle,
                                         const std::optional<LibraryInsertionRequest>& carrying) {
    // The logger is only read in this method. A failure at any step leaves this window's script as
    // it was and returns before the bundle is approved or opened, though files already written to
    // the bundle are not removed here.
    auto& logger = *session().documentSession().commandLogger();
    const std::string script = logger.scriptText();
    const auto folder = session().design()->workingDirectory();
    try {
        // Every name and the library's files are checked before the first write.
        std::string text = script;
        // The carried lines go into `text`, a separate copy, while `script` stays as the logger
        // gave it. Both are needed below: one for the conversion, the other for the final main.py.
        if (carrying) {
            const auto& request = *carrying;
            const auto part = freshVariableName("part");
            const auto instance = freshVariableName("inst");
            for (const auto& line : LibraryInsertionService::scriptLines(
                     request.library.name, request.module.moduleName, request.factory.name, request.arguments, part,
                     instance, script)) {
                // Adds a line break only where one is missing. "a = 1" followed by "b = 2" becomes
                // "a = 1\nb = 2", a script already ending in a break gets no blank line, and an
                // empty script starts directly with the first line.
                if (!text.empty() && text.back() != '\n') text += '\n';
                text += line;
            }
            // Nothing is taken from the call's return, so it can stop the conversion only by
            // throwing, which skips the convert call below.
            LibraryVendoringService::checkLibraryModules(
                request.module.moduleName, request.library.url, request.library.name, true);
        }
        // Converts the script without the carried lines. They enter main.py only after the library
        // modules they import have been copied into the bundle.
        ProjectBundleConversionService::convert(script, folder, bundle);
        if (carrying) {
            const auto& request = *carrying;
            const auto reports = LibraryVendoringService::vendor(
                request.module.moduleName, request.library.url, request.library.name, bundle, false, true);
            for (const auto& report : reports) {
                // A differing copy does not stop the insertion: the file in the bundle is kept, a
                // warning names it, and the new lines will use that kept version.
                if (report.outcome != VendoredFileReport::Outcome::differs) continue;
                logProjectAction(AppLogLevel::warning, "Insert from Library: kept existing " + report.relativePath +
                                                           " (differs from the library \u2014 use Update from "
                                                           "Library to review).");
            }
            // Replaces the whole of main.py with the original script plus the carried lines. It
            // comes last, so a failed module copy never leaves a script that refers to the new
            // part.
            AtomicFile::write(bundle / "main.py", ZurizireVEZV3Document::savedScriptText(text));
        }
    } catch (const std::exception& error) {
        logProjectAction(AppLogLevel::error, std::string("Convert to Project Bundle: ") + error.what());
        return;
    }
    // The new window runs "main.py" without asking.
    DocumentSession::approveScriptPath(bundle);
    // The document moves: its text is in the bundle, nothing here is left unsaved.
    openLater(bundle, "Convert to Project Bundle", true);
}

void ProjectFileActions::exportAsFlatScript() {
    const auto& url = session().fileURL();
    state().platform().chooseSaveLocation({.title = "Export as Flat Script",
                                           .button = "Export",
                                           .message = {},
                                           .proposedName = url ? url->stem().string() : "Untitled",
                                           .startFolder = url ? std::optional(url->parent_path()) : std::nullopt,
                                           .filters = {pythonFilter}},
                                          [weakSelf = weak_from_this()](const auto& file) {
                                              auto self = weakSelf.lock();
                                              if (self && file) self->exportFlatScriptTo(*file);
                                          });
}

void ProjectFileActions::exportFlatScriptTo(const fs::path& file) {
    try {
        // The returned list serves only the log line. Two copied files beside "/out/gear.py" are
        // reported as "wrote gear.py + 2 dependency file(s)", so the script itself is not in the
        // count.
        const auto copied = ProjectBundleConversionService::exportFlatScript(
            session().documentSession().commandLogger()->scriptText(), session().design()->workingDirectory(), file);
        logProjectAction(AppLogLevel::info, "Export as Flat Script: wrote " + file.filename().string() + " + " +
                                                std::to_string(copied.size()) + " dependency file(s) \u2192 " +
                                                file.parent_path().string());
    } catch (const std::exception& error) {
        logProjectAction(AppLogLevel::error, std::string("Export as Flat Script: ") + error.what());
    }
}

// ---- Adding files ----

void ProjectFileActions::addFileToProject() {
    const auto folder = session().design()->workingDirectory();
    if (!folder) {
        logProjectAction(AppLogLevel::error,
                         "Add File to Project: save the document first (the file is copied into the project folder).");
        return;
    }
    // The folder is copied into the callback when the chooser opens. The file goes there even if
    // the document's folder changes before the user answers.
    state().platform().chooseFileToOpen(
        {.title = "Add File to Project",
         .button = "Add",
         .message = "Choose a Python file to copy into this project. It becomes importable by name.",
         .proposedName = {},
         .startFolder = std::nullopt,
         .filters = {pythonFilter}},
        [weakSelf = weak_from_this(), folder = *folder](const auto& file) {
            auto self = weakSelf.lock();
            if (self && file) self->performAddFile(*file, folder, false);
        });
}

void ProjectFileActions::performAddFile(const fs::path& file, const fs::path& projectFolder, bool overwrite) {
    try {
        const auto result = ProjectFileImportService::addFile(file, projectFolder, overwrite, documentScript());
        std::string message = std::string("Add File: ") + (result.didOverwrite ? "replaced" : "copied") + " " +
                              result.destinationURL.filename().string() + " into the project";
        if (result.wasRenamed) message += " (renamed to " + result.moduleName + ".py so it imports cleanly)";
        logProjectAction(AppLogLevel::info, message + " \u2014 `import " + result.moduleName + "` is now available.");
    } catch (const ProjectFileImportService::ImportError& error) {
        // A collision is a question rather than an error, so nothing is logged for it. Replace
        // repeats the whole import with the same file and folder and overwriting on; if the
        // question is dismissed, the project stays unchanged.
        if (error.kind() == ProjectFileImportService::ImportError::Kind::nameCollision) {
            askReplace(file, [weak = weak_from_this(), file, projectFolder] {
                if (auto self = weak.lock()) self->performAddFile(file, projectFolder, true);
            });
            return;
        }
        logProjectAction(AppLogLevel::error, "Add File to Project: " + error.description());
    } catch (const std::exception& error) {
        logProjectAction(AppLogLevel::error, std::string("Add File to Project: ") + error.what());
    }
}

// ---- Components ----

void ProjectFileActions::newComponentFile() {
    state().platform().chooseSaveLocation({.title = "New Component",
                                           .button = "Create",
                                           .message = {},
                                           .proposedName = "MyComponent",
                                           .startFolder = std::nullopt,
                                           .filters = {pythonFilter}},
                                          [weakSelf = weak_from_this()](const auto& file) {
                                              auto self = weakSelf.lock();
                                              if (self && file) self->createComponentFile(*file);
                                          });
}

void ProjectFileActions::createComponentFile(const fs::path& file) {
    // The file keeps the name chosen; only the component inside is a Python name.
    const auto name = ComponentFactoring::sanitizedName(file.stem().string());
    try {
        // The component's name and the file's name may differ, as only the former is sanitized. A
        // failed write returns before the approval, so a path that was not written is neither
        // approved nor opened.
        AtomicFile::write(file, ComponentFactoring::blankComponentFile(name));
    } catch (const std::exception& error) {
        logProjectAction(
            AppLogLevel::error, "New Component: failed to write " + file.filename().string() + ": " + error.what());
        return;
    }
    // The program wrote it at the user's word: its window runs it without asking.
    DocumentSession::approveScriptPath(file);
    openComponentFile(file);
}

// Opens beside this window, which stays as it is, unlike the in-place opening after a conversion.
void ProjectFileActions::openComponentFile(const fs::path& file) { openLater(file, "Open Component"); }

// Runs all its checks first, then writes the module, and only then replaces the script. Every
// refusal therefore leaves the document and its folder untouched.
void ProjectFileActions::makeComponentFromDesign(const std::string& typedName, bool overwrite) {
    // The components window has closed by now: a refusal is shown in the
    // document window's alert as well as logged.
    const auto refuse = [this](AppLogLevel level, const std::string& message) {
        logProjectAction(level, message);
        state().editorState().setActionErrorMessage(message);
    };
    const auto folder = session().design()->workingDirectory();
    if (!folder) {
        refuse(AppLogLevel::warning, "Make Component: save the document first so the component file has a folder.");
        return;
    }
    // Sanitized before the checks, so that they judge the name the file will really carry and not
    // the text as typed.
    const auto name = ComponentFactoring::sanitizedName(typedName);
    // An import of such a name never reaches the design's folder.
    if (PythonStandardModules::contains(name) || name == "brenmoorcad" || name == "zurizirevez") {
        refuse(AppLogLevel::warning, "Make Component: " + name +
                                         " is the name of a Python module the design cannot replace; choose another "
                                         "name.");
        return;
    }
    std::vector<std::string> exported;
    // Only bodies marked for export are named to the component. With none marked, the module would
    // have nothing to offer, so the list is refused when empty.
    for (const auto& body : session().design()->bodies().allBodies()) {
        if (body->shouldExport()) exported.push_back(body->name());
    }
    if (exported.empty()) {
        refuse(AppLogLevel::warning, "Make Component: the design has no exportable body.");
        return;
    }
    // The name "bracket" in "/work" gives "/work/bracket.py". The comparison below uses the
    // canonical form on both sides, so two spellings of one path still match, and it precedes the
    // overwrite test so that agreeing to replace cannot get past it.
    const fs::path target = *folder / (name + ".py");
    // The module never replaces the document it is made from ("main" in a
    // bundle, the flat script's own name).
    if (sameFileForm(target) == sameFileForm(documentScript())) {
        refuse(AppLogLevel::warning, "Make Component: " + target.filename().string() +
                                         " is the document's own script and cannot be replaced.");
        return;
    }
    if (!overwrite && ProjectFiles::exists(target)) {
        state().setPrompt(&WindowPrompts::pendingReplaceFile,
                          std::optional(PendingReplaceFile{.fileName = target.filename().string(),
                                                           .onReplace = [weak = weak_from_this(), typedName] {
                                                               // Starts again from the top with the typed name, so
                                                               // the folder, the bodies and the script are read
                                                               // afresh and every refusal still applies. Only the
                                                               // question itself is skipped.
                                                               if (auto self = weak.lock())
                                                                   self->makeComponentFromDesign(typedName, true);
                                                           }}));
        return;
    }
    auto& logger = *session().documentSession().commandLogger();
    std::string assembly;
    try {
        // Both texts are generated before the write, so an error while composing either of them
        // leaves an existing module as it was.
        const auto module = ComponentFactoring::componentFile(logger.scriptText(), name, exported, {});
        assembly = ComponentFactoring::assemblyScript(name);
        AtomicFile::write(target, module);
    } catch (const std::exception& error) {
        refuse(
            AppLogLevel::error, "Make Component: failed to write " + target.filename().string() + ": " + error.what());
        return;
    }
    // The assembly relies on the module, so it is loaded and run only once that file is on disk.
    // Loading it into the logger also makes it the document's script, which a later conversion or
    // export will read.
    logger.loadFromScript(assembly);
    session().scriptExecutor()->executeScript(assembly, false);
}

}  // namespace brenmoor
