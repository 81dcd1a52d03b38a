// Library parts and component files placed into the document's script.
#include <exception>
#include <utility>
#include <variant>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/ComponentFactoring.hpp"
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "ComponentLibrary/LibraryInsertionService.hpp"
#include "ComponentLibrary/LibraryUpdateService.hpp"
#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/ProjectFileImportService.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "UseCases/FreshSymbolName.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/SerialQueue.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/ProjectFileActions.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

void logInsertion(AppLogLevel level, const std::string& message) {
    AppLogger::log(level, AppLogCategory::script, message);
}

// Used when vendoring finds a project copy that differs from the library's. The copy stays and the
// insertion goes on with it, so this is a warning and not an error.
std::string keptExistingMessage(const std::string& relativePath) {
    return "Insert from Library: kept existing " + relativePath +
           " (differs from the library \u2014 use Update from Library to review).";
}

std::string joinedPaths(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& path : paths) out += (out.empty() ? "" : ", ") + path;
    return out;
}

}  // namespace

struct ProjectFileActions::ProjectCopy {
    ProjectFileImportService::Result result;
};

// The local shared pointer is gone once this returns, so the reference holds only because the
// owner keeps the window state alive. Use it within the current call; a callback that may run
// later has to lock its own weak pointer to the actions first.
DocumentWindowState& ProjectFileActions::state() const {
    const auto live = state_.lock();
    // The window state owns its actions: while they act, it is there.
    BRENMOOR_CHECK(live, "the window state outlives its file actions");
    return *live;
}

// Fetched through state() at each use and not cached, so the code follows whatever session the
// window holds now. A session must exist, as the result is dereferenced at once.
WindowDocumentSession& ProjectFileActions::session() const { return *state().session(); }

std::string ProjectFileActions::freshVariableName(const std::string& prefix) {
    auto& logger = *session().documentSession().commandLogger();
    return FreshSymbolName::take(logger, *session().design(), prefix);
}

fs::path ProjectFileActions::documentScript() const {
    const auto& url = session().fileURL();
    return url ? ZurizireVEZV3Document::mainScriptURL(*url) : fs::path();
}

// All lines go into the logger before one single run, so the lines of one insertion are executed
// together. What runs is the logger's full script text, not just the added lines.
void ProjectFileActions::writeLinesAndRun(const std::vector<std::string>& lines) {
    auto& logger = *session().documentSession().commandLogger();
    // The preamble first when the script lacks it; into the open component
    // body while a component is edited.
    for (const auto& line : lines) logger.appendRawCommand(line);
    session().scriptExecutor()->executeScript(logger.scriptText(), false);
}

void ProjectFileActions::showActionFailure(const std::string& message) {
    AppLogger::log(AppLogLevel::warning, AppLogCategory::constraint, message);
    state().editorState().setActionErrorMessage(message);
}

// ---- Library parts ----

void ProjectFileActions::insertLibraryPart(const LibraryInsertionRequest& request) {
    // A bundle takes the part at once. A document without a file URL sends the request to the
    // conversion panel instead, and one saved in another form leaves it as a pending prompt. In
    // the last two cases this method copies no file and writes no script line.
    const auto& url = session().fileURL();
    if (ZurizireVEZV3Document::isBundleURL(url)) {
        performLibraryInsert(request);
    } else if (!url) {
        runBundleConversionPanel(request);
    } else {
        state().setPrompt(&WindowPrompts::pendingLibraryInsertRequest, std::optional(request));
    }
}

// Works in a fixed order: vendor the module's files, take two fresh names, build the lines, then
// write and run them. Writing comes last, so a copy that fails or a value that no line can carry
// appends nothing to the script. Files vendored before such a failure stay in the folder, as
// nothing here removes them.
void ProjectFileActions::performLibraryInsert(const LibraryInsertionRequest& request) {
    const auto folder = session().design()->workingDirectory();
    if (!folder) {
        logInsertion(
            AppLogLevel::error, "Insert from Library: save the document first (vendoring needs the document folder).");
        return;
    }
    std::vector<std::string> lines;
    try {
        const auto reports = LibraryVendoringService::vendor(
            request.module.moduleName, request.library.url, request.library.name, *folder, false, true);
        for (const auto& report : reports) {
            if (report.outcome == VendoredFileReport::Outcome::differs) {
                logInsertion(AppLogLevel::warning, keptExistingMessage(report.relativePath));
            }
        }
        const auto part = freshVariableName("part");
        const auto instance = freshVariableName("inst");
        lines = LibraryInsertionService::scriptLines(request.library.name, request.module.moduleName,
                                                     request.factory.name, request.arguments, part, instance,
                                                     session().documentSession().commandLogger()->scriptText());
    } catch (const std::exception& error) {
        // A failed copy, or a name or value no script line can carry.
        logInsertion(AppLogLevel::error, std::string("Insert from Library: ") + error.what());
        return;
    }
    writeLinesAndRun(lines);
}

// The report draws on two sources. Locally edited and orphaned copies are read from a status list
// taken before the update; rewritten and refused ones come from the update's own result.
void ProjectFileActions::updateFromLibrary() {
    const auto folder = session().design()->workingDirectory();
    if (!folder) {
        logInsertion(AppLogLevel::error, "Update from Library: the document has no folder yet.");
        return;
    }
    // One list serves both calls, so status and update judge the files against the same libraries.
    const auto libraries = libraries_();
    const auto statuses = LibraryUpdateService::status(*folder, libraries);
    if (statuses.empty()) {
        logInsertion(AppLogLevel::info, "Update from Library: no vendored library files in this document.");
        return;
    }
    LibraryUpdateResult update;
    try {
        update = LibraryUpdateService::updateOutdated(*folder, libraries);
    } catch (const std::exception& error) {
        logInsertion(AppLogLevel::error, std::string("Update from Library: ") + error.what());
        return;
    }
    std::vector<std::string> edited;
    std::vector<std::string> untouched;
    for (const auto& status : statuses) {
        if (std::holds_alternative<VendoredFileStatus::LocallyEdited>(status.state)) {
            edited.push_back(status.relativePath);
        } else if (std::holds_alternative<VendoredFileStatus::Orphaned>(status.state)) {
            untouched.push_back(status.relativePath);
        }
    }
    // An outdated copy the update could not rewrite is not up to date either.
    untouched.insert(untouched.end(), update.notRewritten.begin(), update.notRewritten.end());
    // The up-to-date line needs both result lists empty. With nothing rewritten and one path in
    // notRewritten, no summary is logged and the warnings below stand alone.
    if (!update.rewritten.empty()) {
        logInsertion(AppLogLevel::info, "Update from Library: refreshed " + joinedPaths(update.rewritten) + ".");
    } else if (update.notRewritten.empty()) {
        logInsertion(AppLogLevel::info, "Update from Library: everything up to date (" +
                                            std::to_string(statuses.size()) + " vendored file(s)).");
    }
    for (const auto& path : edited) {
        logInsertion(AppLogLevel::warning, "Update from Library: " + path + " has local edits \u2014 left untouched.");
    }
    for (const auto& path : untouched) {
        logInsertion(AppLogLevel::warning,
                     "Update from Library: " + path + " has no installed source library \u2014 left untouched.");
    }
    // The script text is the same as before, but modules it may import have new contents, so it is
    // run again. With no file rewritten there is nothing new to run.
    if (!update.rewritten.empty()) {
        auto& logger = *session().documentSession().commandLogger();
        session().scriptExecutor()->executeScript(logger.scriptText(), false);
    }
}

// ---- Components from a single file ----

void ProjectFileActions::insertComponentFromFile() {
    // Taken before the chooser: a later move of the document does not redirect the placement.
    const auto folder = session().design()->workingDirectory();
    if (!folder) {
        logInsertion(AppLogLevel::error, "Insert Component from File: save the document first (the component is "
                                         "copied into the project folder).");
        return;
    }
    // The folder is captured by value and the actions only weakly: the chooser may answer after
    // this method has returned, and an open chooser should not keep the actions alive. If they are
    // gone by then, or no file was chosen, nothing is inserted.
    state().platform().chooseFileToOpen(
        {.title = "Insert Component from File",
         .button = "Choose",
         .message = "Choose a standalone component (.py) \u2014 a factory module or a Make-Component file.",
         .proposedName = {},
         .startFolder = std::nullopt,
         .filters = {pythonFilter}},
        [weakSelf = weak_from_this(), folder = *folder](const auto& file) {
            auto self = weakSelf.lock();
            if (self && file) self->insertComponentFile(*file, folder);
        });
}

// Reads the file on the classification queue and acts on the result on the main queue, where
// prompts, messages and the script are handled. Each step carries its own copies of both paths,
// since the caller's references need not last that long.
void ProjectFileActions::insertComponentFile(const fs::path& file, const fs::path& workingDirectory) {
    std::weak_ptr<ProjectFileActions> weakSelf = weak_from_this();
    // The classifier is copied into the task, so the work needs nothing from the actions object.
    // The weak pointer is passed through and not locked here, so this queue can't end up releasing
    // the last reference.
    classificationQueue_->async([weakSelf, file, workingDirectory, classifier = classifier_] {
        // An unset classification marks the failure, not the text, since an exception's what() may
        // itself be empty.
        std::optional<StandaloneComponentInsertService::Classification> classification;
        std::string failure;
        try {
            classification = classifier(file);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        MainQueue::post([weakSelf, file, workingDirectory, classification = std::move(classification), failure] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (classification) {
                self->classified(file, workingDirectory, *classification);
                return;
            }
            logInsertion(AppLogLevel::error, "Insert Component from File: " + failure);
            self->showActionFailure("Couldn\u2019t read that component file: " + failure);
        });
    });
}

// Three outcomes: a factory module still needs its arguments, so it waits as a prompt; a fixed
// instance is placed at once; a plain helper is refused with a message and not copied.
void ProjectFileActions::classified(const fs::path& file, const fs::path& workingDirectory,
                                    const StandaloneComponentInsertService::Classification& classification) {
    using namespace StandaloneComponentInsertService;
    if (const auto* factoryModule = std::get_if<FactoryModule>(&classification)) {
        // The prompt holds a sanitized module name next to the module as classified. The script
        // lines use neither: placeStandaloneFactory takes the name from the import result of the
        // copied file.
        state().setPrompt(&WindowPrompts::pendingStandaloneFactory,
                          std::optional(PendingStandaloneFactory{
                              .sourceURL = file,
                              .workingDirectory = workingDirectory,
                              .moduleName = ComponentFactoring::sanitizedName(factoryModule->module.moduleName),
                              .module = factoryModule->module}));
    } else if (const auto* fixed = std::get_if<FixedInstance>(&classification)) {
        placeStandaloneFixedInstance(file, workingDirectory, fixed->componentName, false);
    } else {
        // PlainHelper is the one alternative left. Should the variant gain another, std::get
        // throws std::bad_variant_access here until a branch is added for it.
        const auto& helper = std::get<PlainHelper>(classification);
        const std::string reason = helper.reason.empty() ? "no factory function and no component block" : helper.reason;
        showActionFailure("\u201c" + file.filename().string() + "\u201d isn\u2019t a component (" + reason +
                          "). Use File \u25b8 Add File to Project\u2026 to add it as a helper module.");
    }
}

// Returns an empty optional on each failure it catches, having logged it or, on a name collision,
// asked about replacing. onReplace has to repeat the whole placement with overwrite set, since the
// caller that gets the empty result gives up its own attempt.
std::optional<ProjectFileActions::ProjectCopy> ProjectFileActions::copyIntoProject(const fs::path& source,
                                                                                   const fs::path& workingDirectory,
                                                                                   bool overwrite,
                                                                                   std::function<void()> onReplace) {
    try {
        ProjectCopy copy{ProjectFileImportService::addFile(source, workingDirectory, overwrite, documentScript())};
        ProjectFileImportService::copyMissingSiblings(source, workingDirectory);
        return copy;
    } catch (const ProjectFileImportService::ImportError& error) {
        // A collision is a question to the user and not an error, so it leaves without a log entry
        // here; other kinds go on to the log line below.
        if (error.kind() == ProjectFileImportService::ImportError::Kind::nameCollision) {
            askReplace(source, std::move(onReplace));
            return std::nullopt;
        }
        logInsertion(AppLogLevel::error, "Insert Component from File: " + error.description());
    } catch (const std::exception& error) {
        logInsertion(AppLogLevel::error, std::string("Insert Component from File: ") + error.what());
    }
    return std::nullopt;
}

// May run twice. Suppose gear.py collides with a file in the project: the first call, with
// overwrite false, gets no copy and returns before writing a line; the replace callback then calls
// it again with overwrite true, which copies the file and places the part. The callback keeps its
// own copies of the arguments, because the first call may have ended by then.
void ProjectFileActions::placeStandaloneFactory(const PendingStandaloneFactory& pending, const LibraryFactory& factory,
                                                const std::vector<LibraryFactoryArgument>& arguments, bool overwrite) {
    std::weak_ptr<ProjectFileActions> weakSelf = weak_from_this();
    const auto copy = copyIntoProject(
        pending.sourceURL, pending.workingDirectory, overwrite, [weakSelf, pending, factory, arguments] {
            if (auto self = weakSelf.lock()) self->placeStandaloneFactory(pending, factory, arguments, true);
        });
    if (!copy) return;
    std::vector<std::string> lines;
    try {
        const auto part = freshVariableName("part");
        const auto instance = freshVariableName("inst");
        lines = LibraryInsertionService::standaloneFactoryLines(
            copy->result.moduleName, factory.name, arguments, part, instance,
            session().documentSession().commandLogger()->scriptText());
    } catch (const std::exception& error) {
        logInsertion(AppLogLevel::error, std::string("Insert Component from File: ") + error.what());
        return;
    }
    writeLinesAndRun(lines);
    logInsertion(AppLogLevel::info, "Insert Component from File: placed " + factory.name + "() from " +
                                        copy->result.destinationURL.filename().string() + ".");
}

// Takes the same two-attempt course as placeStandaloneFactory, but the component has no arguments
// and no separate part variable, so a single fresh name is enough.
void ProjectFileActions::placeStandaloneFixedInstance(const fs::path& source, const fs::path& workingDirectory,
                                                      const std::string& componentName, bool overwrite) {
    std::weak_ptr<ProjectFileActions> weakSelf = weak_from_this();
    const auto copy =
        copyIntoProject(source, workingDirectory, overwrite, [weakSelf, source, workingDirectory, componentName] {
            if (auto self = weakSelf.lock())
                self->placeStandaloneFixedInstance(source, workingDirectory, componentName, true);
        });
    if (!copy) return;
    std::vector<std::string> lines;
    try {
        lines = LibraryInsertionService::standaloneFixedInstanceLines(
            copy->result.moduleName, componentName, freshVariableName("inst"),
            session().documentSession().commandLogger()->scriptText());
    } catch (const std::exception& error) {
        logInsertion(AppLogLevel::error, std::string("Insert Component from File: ") + error.what());
        return;
    }
    writeLinesAndRun(lines);
    logInsertion(AppLogLevel::info, "Insert Component from File: placed \u201c" + componentName + "\u201d from " +
                                        copy->result.destinationURL.filename().string() + ".");
}

}  // namespace brenmoor
