#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Document/ComponentEditState.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class BodyMeshCache;
class BodyMeshGenerationCoordinator;
class CADCommandLogger;
class CADScriptExecutor;
class UseCaseScene;
struct DocumentUseCases;
class Debouncer;
class Design;
class SerialQueue;
struct ComponentShape;
class FileWatcher;
class MainTimerSource;
class ScriptModelConsistencyAuditor;
class SketchModel;
struct ZurizireVEZV3Document;

// Everything one open document needs beyond the document value: the command
// logger, the mesh cache and coordinator, the sketch model, the script
// executor and the consistency auditor, connected to each other and to the
// document. It runs the script once after opening (asking first for a
// document from disk whose path was never approved), follows the script file
// when it changes on disk, and audits the model's structure. The window
// (or a test host) owns one per document and gives it the scene model.
//
// The command line builds the headless flavour: the same model, mesh cache,
// coordinator and script executor, without the command logger, the file
// watcher, the consent question, the component analysis and the audit; the
// window operations below are not for it.
//
// Observable: didChange follows every turn that changed the session, its
// design, sketch model or script executor. Main thread only.
class DocumentSession : public std::enable_shared_from_this<DocumentSession> {
public:
    // The settings key of the approved script paths.
    static constexpr const char* approvedPathsKey = "ZurizireVEZ.approvedScriptDocumentPaths";
    // What the window asks while isRequestingScriptConsent holds.
    static constexpr const char* consentTitle = "Run Python Script?";
    static constexpr const char* consentMessage =
        "This document is a Python script and will run on this computer when opened. Run it?";

    // The folder of the program's Python modules; by default where the
    // executable's build or install put them.
    using PythonResourceLookup = std::function<std::optional<std::filesystem::path>()>;

    // Takes over the document's design. `sceneModel`, the window's 3D scene
    // (none without one), serves the use cases its selection; it follows the
    // model by itself. `timers` drives the debounces of the logger's lines and
    // of model changes (the shared source when null).
    static std::shared_ptr<DocumentSession> create(std::shared_ptr<ZurizireVEZV3Document> document,
                                                   std::optional<std::filesystem::path> fileURL,
                                                   std::shared_ptr<UseCaseScene> sceneModel,
                                                   std::shared_ptr<MainTimerSource> timers = nullptr,
                                                   PythonResourceLookup pythonResources = {});
    // The command line's session of a script or bundle at `fileURL`, which
    // sets the design's working directory and the script path Python's
    // tracebacks name.
    static std::shared_ptr<DocumentSession> createHeadless(std::shared_ptr<ZurizireVEZV3Document> document,
                                                           std::filesystem::path fileURL);
    // Stops the watcher, drops pending debounces and leaves the design.
    ~DocumentSession();
    DocumentSession(const DocumentSession&) = delete;
    DocumentSession& operator=(const DocumentSession&) = delete;

    ChangeSignal didChange;

    const std::shared_ptr<Design>& design() const { return design_; }
    const std::shared_ptr<CADCommandLogger>& commandLogger() const { return commandLogger_; }
    const std::shared_ptr<BodyMeshCache>& bodyMeshCache() const { return bodyMeshCache_; }
    const std::shared_ptr<BodyMeshGenerationCoordinator>& bodyMeshGenerationCoordinator() const {
        return bodyMeshGenerationCoordinator_;
    }
    const std::shared_ptr<SketchModel>& sketchModel() const { return sketchModel_; }
    const std::shared_ptr<CADScriptExecutor>& scriptExecutor() const { return scriptExecutor_; }
    const std::shared_ptr<UseCaseScene>& sceneModel() const { return sceneModel_; }
    // The operations on the 3D selection; none without a scene that offers one.
    DocumentUseCases* useCases() const { return useCases_.get(); }
    ScriptModelConsistencyAuditor& consistencyAuditor();
    const std::shared_ptr<ZurizireVEZV3Document>& document() const { return document_; }
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }
    const std::shared_ptr<FileWatcher>& fileWatcher() const { return fileWatcher_; }
    // The command line's flavour: no logger, watcher, consent or audit.
    bool isHeadless() const { return !commandLogger_; }

    // ---- Published state ----
    bool isRequestingScriptConsent() const { return isRequestingScriptConsent_; }
    bool hasExecutedInitialScript() const { return hasExecutedInitialScript_; }
    // A text the script file took on disk while the document held unsaved
    // edits: the window asks whether to take it (acceptExternalText) or to
    // keep the document's own text (keepOwnText).
    const std::optional<std::string>& pendingExternalText() const { return pendingExternalText_; }
    // The script differs from what its file holds; for an untitled document,
    // it holds more than the text it began with. Read at the moment asked;
    // a change of it is announced by didChange.
    bool isModified() const;
    // Follows the script's lines: whether it has the canonical form of a component.
    const ComponentEditState& componentEdit() const { return componentEdit_; }

    // ---- Window operations ----
    // The start work; only the first call acts.
    void startIfNeeded();
    // The document's location now (after a first save, a save under another
    // name, a move or a rename).
    void updateFileURL(std::optional<std::filesystem::path> fileURL);
    void approveInitialScriptExecution();
    void declineInitialScriptExecution();
    // Reloads the file's text (as for an external change of a clean document).
    void acceptExternalText();
    // Keeps the document's text; the file counts as changed, so the next
    // save overwrites it.
    void keepOwnText();
    // Only in component edit mode: the export line of a body (under an
    // optional friendly name) or of a point as an anchor.
    void exportBodyFromComponent(const std::string& body, const std::optional<std::string>& friendlyName);
    void exportPointFromComponent(const std::string& pointVariable, const std::string& anchorName);
    // Analyses the current lines off the main thread and publishes the mode;
    // a newer refresh supersedes it, a failed analysis changes nothing.
    void refreshComponentEditMode();

    // The analyser, blocking (it runs Python). Tests and hosts may replace it.
    using ComponentAnalyzer = std::function<ComponentShape(const std::string& text)>;
    void setComponentAnalyzer(ComponentAnalyzer analyzer) { componentAnalyzer_ = std::move(analyzer); }
    static ComponentEditState componentEditState(const ComponentShape& shape, std::string_view text);

    // Saving goes through the session, so that it knows which text the disk
    // holds. Throws DocumentFileError (saveAs without a location first).
    void save();
    // Saves at the location (a bundle copied there whole) and only then
    // moves the document there; a failure leaves it where it was. A new
    // document, or one whose path was approved, approves the new path.
    void saveAs(const std::filesystem::path& url);

    // ---- Approved script paths ----
    static void approveScriptPath(const std::filesystem::path& url);
    static bool isScriptPathApproved(const std::filesystem::path& url);
    // Absolute, with ".", ".." and symbolic links resolved as far as the path exists.
    static std::filesystem::path canonicalScriptPath(const std::filesystem::path& url);
    // Whether the text imports any module but the program's own, on a line
    // of its own (trimmed, starting "import " or "from ").
    static bool scriptRequiresWorkingDirectory(std::string_view text);

private:
    DocumentSession(std::shared_ptr<ZurizireVEZV3Document> document, std::optional<std::filesystem::path> fileURL,
                    std::shared_ptr<UseCaseScene> sceneModel, std::shared_ptr<MainTimerSource> timers,
                    PythonResourceLookup pythonResources, bool headless);
    void subscribe();
    void subscribeToModel();
    // Calls `onChange` on every didChange of the design while the session lives.
    void followDesign(const std::function<void()>& onChange);
    void attachCommandLoggerToDocument();
    void updateWorkingDirectory();
    void startFileWatcherIfNeeded();
    void restartFileWatcher();
    void maybeExecuteInitialScriptIfReady();
    void fileDidChange(const std::string& text);
    void takeOverScriptText(const std::string& text);
    void loggerDidChange();
    void executorDidChange();
    void rememberDiskText();
    // Announces a change of isModified().
    void noteModified();
    template <typename T>
    void publish(T& field, T value) {
        didChange.assign(field, std::move(value));
    }

    std::shared_ptr<ZurizireVEZV3Document> document_;
    std::shared_ptr<Design> design_;
    std::shared_ptr<CADCommandLogger> commandLogger_;
    std::shared_ptr<BodyMeshCache> bodyMeshCache_;
    std::shared_ptr<BodyMeshGenerationCoordinator> bodyMeshGenerationCoordinator_;
    std::shared_ptr<SketchModel> sketchModel_;
    std::shared_ptr<CADScriptExecutor> scriptExecutor_;
    std::shared_ptr<UseCaseScene> sceneModel_;
    std::unique_ptr<DocumentUseCases> useCases_;
    std::unique_ptr<ScriptModelConsistencyAuditor> consistencyAuditor_;
    std::shared_ptr<MainTimerSource> timers_;
    std::optional<std::filesystem::path> fileURL_;
    std::shared_ptr<FileWatcher> fileWatcher_;
    bool hasStarted_ = false;
    bool hasExecutedInitialScript_ = false;
    bool isRequestingScriptConsent_ = false;
    std::optional<std::string> pendingExternalText_;
    ComponentEditState componentEdit_;
    ComponentAnalyzer componentAnalyzer_;
    // The latest refresh: an analysis of an older one is dropped. Shared
    // with the analyses under way.
    std::shared_ptr<std::atomic<std::uint64_t>> componentRefreshLatest_ =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    std::unique_ptr<SerialQueue> componentAnalysisQueue_;
    // The lines of the latest refresh, while its analysis is under way or
    // has answered.
    std::optional<std::string> componentAnalysedText_;
    // The script text the file held when the session last loaded or saved
    // it: while the logger still holds it, a change on disk is taken over.
    std::string diskText_;
    // isModified() as last announced.
    bool announcedModified_ = false;

    // Changes of the design and the sketch model, coalesced per turn.
    ChangeSignal modelChanged_;
    std::optional<std::vector<std::string>> lastSeenCommands_;
    bool wasExecutingScript_ = false;
    std::unique_ptr<Debouncer> componentRefresh_;
    std::unique_ptr<Debouncer> rebaselineAfterLines_;
    std::unique_ptr<Debouncer> auditAfterSettling_;
    // Ends the subscriptions to objects that may outlive the session.
    std::vector<std::function<void()>> disconnectors_;
};

}  // namespace brenmoor
