#include "Document/DocumentSession.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/ComponentShape.hpp"
#include "Commands/ScriptModelConsistencyAuditor.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Document/DocumentFileError.hpp"
#include "Document/FileWatcher.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/SketchPlanes.hpp"
#include "UseCases/DocumentUseCases.hpp"
#include "UseCases/UseCaseScene.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/MainTimerSource.hpp"
#include "Utilities/SerialQueue.hpp"
#include "Utilities/UserDefaults.hpp"

namespace fs = std::filesystem;

namespace brenmoor {

namespace {
constexpr auto sessionComponentRefreshDelay = std::chrono::milliseconds(300);
constexpr auto sessionRebaselineDelay = std::chrono::milliseconds(200);
constexpr auto sessionAuditDelay = std::chrono::milliseconds(700);

std::string_view sessionTrimmedLine(std::string_view line) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = line.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

bool isBlankText(std::string_view text) { return sessionTrimmedLine(text).empty(); }

// The approved paths as stored; anything but an array of strings counts as none.
std::vector<std::string> storedApprovedPaths() {
    std::vector<std::string> paths;
    const auto stored = UserDefaults::standard().object(DocumentSession::approvedPathsKey);
    if (!stored || !stored->is_array()) return paths;
    for (const auto& entry : *stored) {
        if (!entry.is_string()) return {};
        paths.push_back(entry.get<std::string>());
    }
    return paths;
}
}  // namespace

std::shared_ptr<DocumentSession> DocumentSession::create(std::shared_ptr<ZurizireVEZV3Document> document,
                                                         std::optional<fs::path> fileURL,
                                                         std::shared_ptr<UseCaseScene> sceneModel,
                                                         std::shared_ptr<MainTimerSource> timers,
                                                         PythonResourceLookup pythonResources) {
    std::shared_ptr<DocumentSession> session(
        new DocumentSession(std::move(document), std::move(fileURL), std::move(sceneModel),
                            timers ? std::move(timers) : MainTimerSource::shared(), std::move(pythonResources), false));
    session->subscribe();
    return session;
}

std::shared_ptr<DocumentSession> DocumentSession::createHeadless(std::shared_ptr<ZurizireVEZV3Document> document,
                                                                 fs::path fileURL) {
    std::shared_ptr<DocumentSession> session(
        new DocumentSession(std::move(document), std::move(fileURL), nullptr, nullptr, {}, true));
    session->subscribeToModel();
    return session;
}

DocumentSession::DocumentSession(std::shared_ptr<ZurizireVEZV3Document> document, std::optional<fs::path> fileURL,
                                 std::shared_ptr<UseCaseScene> sceneModel, std::shared_ptr<MainTimerSource> timers,
                                 PythonResourceLookup pythonResources, bool headless)
    : document_(std::move(document)), design_(document_->design),
      commandLogger_(headless ? nullptr : CADCommandLogger::create()),
      bodyMeshCache_(std::make_shared<BodyMeshCache>()),
      bodyMeshGenerationCoordinator_(
          BodyMeshGenerationCoordinator::create(BodyMeshGenerationCoordinator::meshQueueName)),
      sketchModel_(SketchModel::create(design_, commandLogger_, bodyMeshGenerationCoordinator_, bodyMeshCache_)),
      scriptExecutor_(CADScriptExecutor::create(
          design_, sketchModel_, bodyMeshGenerationCoordinator_, bodyMeshCache_, pythonResources)),
      sceneModel_(std::move(sceneModel)), timers_(std::move(timers)), fileURL_(std::move(fileURL)) {
    BRENMOOR_CHECK(design_, "a session needs its document's design");
    if (headless) {
        updateWorkingDirectory();
        return;
    }
    consistencyAuditor_ = std::make_unique<ScriptModelConsistencyAuditor>(
        design_, commandLogger_, [executor = std::weak_ptr(scriptExecutor_), sketch = std::weak_ptr(sketchModel_)] {
            const auto running = executor.lock();
            const auto sketchModel = sketch.lock();
            return (running && running->isExecutingScript()) ||
                   (sketchModel && (sketchModel->isBusy() || sketchModel->replay().isDrawingUnwritten()));
        });
    componentAnalyzer_ = [pythonResources](const std::string& text) {
        return ComponentShape::analyze(text, pythonResources ? pythonResources() : std::nullopt);
    };
    componentAnalysisQueue_ = std::make_unique<SerialQueue>("component analysis");
    // The scene is the front end's own: it follows the model by itself, and
    // its selection serves the use cases.
    if (sceneModel_)
        useCases_ = std::make_unique<DocumentUseCases>(design_, sketchModel_, sceneModel_, scriptExecutor_);
    updateWorkingDirectory();
}

DocumentSession::~DocumentSession() {
    if (fileWatcher_) fileWatcher_->stop();
    componentRefreshLatest_->fetch_add(1);
    for (const auto& disconnect : disconnectors_) disconnect();
}

ScriptModelConsistencyAuditor& DocumentSession::consistencyAuditor() {
    BRENMOOR_CHECK(consistencyAuditor_, "a headless session audits nothing");
    return *consistencyAuditor_;
}

// The design may outlive the session (the document holds it): the session
// lets go of it when it goes.
void DocumentSession::followDesign(const std::function<void()>& onChange) {
    const auto connection = design_->didChange.connect(onChange);
    disconnectors_.push_back([design = std::weak_ptr(design_), connection] {
        if (auto owner = design.lock()) owner->didChange.disconnect(connection);
    });
}

// The headless flavour's subscriptions: didChange follows the model and the run.
void DocumentSession::subscribeToModel() {
    std::weak_ptr<DocumentSession> weakSelf = weak_from_this();
    const auto markChanged = [weakSelf] {
        if (auto self = weakSelf.lock()) self->didChange.markChanged();
    };
    followDesign(markChanged);
    sketchModel_->didChange.connect(markChanged);
    scriptExecutor_->didChange.connect(markChanged);
}

void DocumentSession::subscribe() {
    std::weak_ptr<DocumentSession> weakSelf = weak_from_this();
    const auto markModel = [weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->didChange.markChanged();
        self->modelChanged_.markChanged();
    };
    followDesign(markModel);
    sketchModel_->didChange.connect(markModel);
    scriptExecutor_->didChange.connect([weakSelf] {
        if (auto self = weakSelf.lock()) self->executorDidChange();
    });
    commandLogger_->didChange.connect([weakSelf] {
        if (auto self = weakSelf.lock()) self->loggerDidChange();
    });

    componentRefresh_ = std::make_unique<Debouncer>(timers_, sessionComponentRefreshDelay, [weakSelf] {
        if (auto self = weakSelf.lock()) self->refreshComponentEditMode();
    });
    rebaselineAfterLines_ = std::make_unique<Debouncer>(timers_, sessionRebaselineDelay, [weakSelf] {
        if (auto self = weakSelf.lock()) self->consistencyAuditor_->rebaseline();
    });
    auditAfterSettling_ = std::make_unique<Debouncer>(timers_, sessionAuditDelay, [weakSelf] {
        if (auto self = weakSelf.lock()) self->consistencyAuditor_->auditAfterModelSettled();
    });
    modelChanged_.connect([weakSelf] {
        auto self = weakSelf.lock();
        if (self) self->auditAfterSettling_->poke();
    });

    // The lines and the run state as they are now count as their first values.
    loggerDidChange();
    MainQueue::post([weakSelf] {
        if (auto self = weakSelf.lock()) self->consistencyAuditor_->rebaseline();
    });
}

void DocumentSession::loggerDidChange() {
    const auto& commands = commandLogger_->commands();
    if (lastSeenCommands_ && *lastSeenCommands_ == commands) return;
    lastSeenCommands_ = commands;
    noteModified();
    componentRefresh_->poke();
    rebaselineAfterLines_->poke();
}

void DocumentSession::executorDidChange() {
    didChange.markChanged();
    const bool executing = scriptExecutor_->isExecutingScript();
    // A run ended.
    if (wasExecutingScript_ && !executing) consistencyAuditor_->rebaseline();
    wasExecutingScript_ = executing;
}

void DocumentSession::startIfNeeded() {
    BRENMOOR_CHECK(!isHeadless(), "a headless session runs only the script it is given");
    if (hasStarted_) return;
    hasStarted_ = true;
    attachCommandLoggerToDocument();
    std::weak_ptr<ZurizireVEZV3Document> weakDocument = document_;
    commandLogger_->connectToDocument({[weakDocument] {
                                           auto document = weakDocument.lock();
                                           return document ? document->text : std::string();
                                       },
                                       [weakDocument](const std::string& text) {
                                           if (auto document = weakDocument.lock()) document->text = text;
                                       }});
    rememberDiskText();
    updateWorkingDirectory();
    startFileWatcherIfNeeded();
    // Every plane's origin point, which each run makes too and the sketch
    // editor makes when it first opens, belongs to the model the script gives
    // before any edit: made later, it would count as an unrecorded edit.
    sketchModel_->planes().ensureOriginPointExists();
    consistencyAuditor_->rebaseline();
    maybeExecuteInitialScriptIfReady();
    componentRefresh_->cancel();
    refreshComponentEditMode();
}

void DocumentSession::updateFileURL(std::optional<fs::path> fileURL) {
    if (fileURL == fileURL_) {
        attachCommandLoggerToDocument();
        updateWorkingDirectory();
        return;
    }
    fileURL_ = std::move(fileURL);
    attachCommandLoggerToDocument();
    updateWorkingDirectory();
    restartFileWatcher();
    scriptExecutor_->resetRunHistory();
    consistencyAuditor_->reset();
    maybeExecuteInitialScriptIfReady();
    noteModified();
    didChange.markChanged();
}

void DocumentSession::attachCommandLoggerToDocument() {
    document_->commandLogger = commandLogger_;
    const bool bundle = ZurizireVEZV3Document::isBundleURL(fileURL_);
    document_->packageURL = bundle ? fileURL_ : std::nullopt;
    if (fileURL_) document_->isBundle = bundle;
}

void DocumentSession::updateWorkingDirectory() {
    const auto root = ZurizireVEZV3Document::contentRoot(fileURL_);
    {
        std::lock_guard lock(design_->stateLock());
        design_->setWorkingDirectory(root);
    }
    scriptExecutor_->setScriptPath(fileURL_ ? ZurizireVEZV3Document::mainScriptURL(*fileURL_).string()
                                            : std::string("<untitled>"));
}

void DocumentSession::startFileWatcherIfNeeded() {
    if (!fileURL_) return;
    std::weak_ptr<DocumentSession> weakSelf = weak_from_this();
    auto watcher = FileWatcher::create(ZurizireVEZV3Document::mainScriptURL(*fileURL_), [weakSelf](const auto& text) {
        if (auto self = weakSelf.lock()) self->fileDidChange(text);
    });
    watcher->start();
    if (fileWatcher_) fileWatcher_->stop();
    fileWatcher_ = std::move(watcher);
}

void DocumentSession::restartFileWatcher() {
    if (fileWatcher_) fileWatcher_->stop();
    fileWatcher_.reset();
    startFileWatcherIfNeeded();
}

// The file is told apart from the document by what a save would write: a
// text that differs only in its final newline is the same file. So the
// session knows its own save by content when the watcher brings it back,
// however late, and an edit made meanwhile stays an edit.
void DocumentSession::fileDidChange(const std::string& text) {
    const auto onDisk = ZurizireVEZV3Document::savedScriptText(text);
    if (onDisk == ZurizireVEZV3Document::savedScriptText(commandLogger_->scriptText())) {
        // The session's own save, or the same text written back.
        diskText_ = text;
        publish(pendingExternalText_, std::optional<std::string>());
        noteModified();
        return;
    }
    // Back to what it held: nothing new to ask about.
    if (onDisk == ZurizireVEZV3Document::savedScriptText(diskText_)) {
        publish(pendingExternalText_, std::optional<std::string>());
        return;
    }
    if (isModified()) {
        // Taking the file over would lose the edits made since the last save.
        AppLogger::warning(AppLogCategory::script,
                           "The script changed on disk while the document has unsaved edits; keeping them until "
                           "asked: " +
                               (fileWatcher_ ? fileWatcher_->url().string() : std::string()));
        publish(pendingExternalText_, std::optional<std::string>(text));
        return;
    }
    takeOverScriptText(text);
}

void DocumentSession::takeOverScriptText(const std::string& text) {
    document_->text = text;
    commandLogger_->loadFromScript(text);
    commandLogger_->requestEditorSync();
    scriptExecutor_->resetRunHistory();
    consistencyAuditor_->reset();
    rememberDiskText();
    publish(pendingExternalText_, std::optional<std::string>());
}

void DocumentSession::acceptExternalText() {
    if (!pendingExternalText_) return;
    const auto text = *pendingExternalText_;
    takeOverScriptText(text);
}

void DocumentSession::keepOwnText() {
    if (!pendingExternalText_) return;
    // The file holds their text now: the document differs from it until saved.
    diskText_ = *pendingExternalText_;
    publish(pendingExternalText_, std::optional<std::string>());
    noteModified();
}

void DocumentSession::rememberDiskText() {
    diskText_ = commandLogger_->scriptText();
    noteModified();
}

bool DocumentSession::isModified() const {
    const auto text = commandLogger_->scriptText();
    if (fileURL_) {
        return ZurizireVEZV3Document::savedScriptText(text) != ZurizireVEZV3Document::savedScriptText(diskText_);
    }
    // Untitled: what it holds beyond the text it began with (the preamble).
    return !isBlankText(text) && sessionTrimmedLine(text) != sessionTrimmedLine(diskText_);
}

void DocumentSession::noteModified() { publish(announcedModified_, isModified()); }

void DocumentSession::save() {
    if (!fileURL_) throw DocumentFileError::fileSystem("The document has no location to save to.");
    document_->save(*fileURL_);
    rememberDiskText();
}

void DocumentSession::saveAs(const fs::path& url) {
    // A new document's text is the user's own, and so is one whose path
    // they let run: the file written for it at their word runs when opened
    // again without a question.
    const bool trusted = !fileURL_ || isScriptPathApproved(*fileURL_);
    // The document stays where it is until the save is complete: a bundle
    // is copied whole from there, and a failure leaves it the document.
    document_->save(url);
    rememberDiskText();
    updateFileURL(url);
    // A first run that the move has only now made possible (a new script
    // importing its own modules) is asked about first, and its answer decides.
    if (trusted && !isRequestingScriptConsent_) approveScriptPath(url);
}

void DocumentSession::maybeExecuteInitialScriptIfReady() {
    if (hasExecutedInitialScript_) return;
    const auto text = document_->text;
    if (isBlankText(text)) {
        publish(hasExecutedInitialScript_, true);
        return;
    }
    if (!fileURL_ && scriptRequiresWorkingDirectory(text)) return;
    if (fileURL_ && !isScriptPathApproved(*fileURL_)) {
        publish(isRequestingScriptConsent_, true);
        return;
    }
    publish(hasExecutedInitialScript_, true);
    scriptExecutor_->executeScript(text, false);
}

void DocumentSession::approveInitialScriptExecution() {
    publish(isRequestingScriptConsent_, false);
    if (fileURL_) approveScriptPath(*fileURL_);
    maybeExecuteInitialScriptIfReady();
}

void DocumentSession::declineInitialScriptExecution() {
    publish(isRequestingScriptConsent_, false);
    publish(hasExecutedInitialScript_, true);
}

void DocumentSession::refreshComponentEditMode() {
    // The analysis reads the text alone: the same lines again (a run rebuilds
    // them as they were) keep the answer given or under way, and spare a
    // Python start while the window comes up.
    std::string text = commandLogger_->scriptText();
    if (componentAnalysedText_ == text) return;
    componentAnalysedText_ = text;
    const auto generation = componentRefreshLatest_->fetch_add(1) + 1;
    std::weak_ptr<DocumentSession> weakSelf = weak_from_this();
    componentAnalysisQueue_->async([weakSelf, generation, latest = componentRefreshLatest_, text = std::move(text),
                                    analyzer = componentAnalyzer_] {
        if (latest->load() != generation) return;
        std::optional<ComponentShape> shape;
        try {
            shape = analyzer(text);
        } catch (const std::exception&) {
            // No Python, no resources, output it cannot read: the mode stays
            // as it was, and the same lines are tried again next time.
            MainQueue::post([weakSelf, generation] {
                auto self = weakSelf.lock();
                if (self && self->componentRefreshLatest_->load() == generation) self->componentAnalysedText_.reset();
            });
            return;
        }
        MainQueue::post([weakSelf, generation, text, shape = std::move(*shape)] {
            auto self = weakSelf.lock();
            // A newer refresh owns the result.
            if (!self || self->componentRefreshLatest_->load() != generation) return;
            const auto state = componentEditState(shape, text);
            self->commandLogger_->setComponentInsertion(state.editing);
            self->publish(self->componentEdit_, state);
        });
    });
}

ComponentEditState DocumentSession::componentEditState(const ComponentShape& shape, std::string_view text) {
    if (shape.canonical) return {true, shape.name, std::nullopt};
    // Only scripts using the component entry points get a "Not editable" banner.
    if (text.find("cad.component(") != std::string_view::npos ||
        text.find("cad.parametric(") != std::string_view::npos) {
        return {false, shape.name, shape.reason};
    }
    return {false, shape.name, std::nullopt};
}

void DocumentSession::exportBodyFromComponent(const std::string& body, const std::optional<std::string>& friendlyName) {
    if (componentEdit_.editing) commandLogger_->bodyCommands().appendExportCommand(body, friendlyName);
}

void DocumentSession::exportPointFromComponent(const std::string& pointVariable, const std::string& anchorName) {
    if (componentEdit_.editing) commandLogger_->bodyCommands().appendExportPointCommand(anchorName, pointVariable);
}

fs::path DocumentSession::canonicalScriptPath(const fs::path& url) {
    std::error_code error;
    auto absolute = fs::absolute(url, error);
    if (error) absolute = url;
    auto canonical = fs::weakly_canonical(absolute, error);
    if (error) return absolute.lexically_normal();
    return canonical;
}

bool DocumentSession::isScriptPathApproved(const fs::path& url) {
    const auto paths = storedApprovedPaths();
    return std::find(paths.begin(), paths.end(), canonicalScriptPath(url).string()) != paths.end();
}

void DocumentSession::approveScriptPath(const fs::path& url) {
    // Read again right before appending: another window may have added its own.
    auto paths = storedApprovedPaths();
    const auto path = canonicalScriptPath(url).string();
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) return;
    paths.push_back(path);
    UserDefaults::standard().set(approvedPathsKey, paths);
}

bool DocumentSession::scriptRequiresWorkingDirectory(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('\n', start), text.size());
        const auto line = sessionTrimmedLine(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line == "from brenmoorcad import *" || line == "import brenmoorcad") continue;
        if (line.starts_with("import ") || line.starts_with("from ")) return true;
    }
    return false;
}

}  // namespace brenmoor
