/*
 * Joins a script document, its scene and its session into one object for a window, and keeps track
 * of how script runs end. create() builds and wires the three; after that most calls pass straight
 * to the session. Changes in the session come in through executorDidChange(), which settles the
 * run status before announcing didChange, while scene changes are announced directly.
 * startIfNeeded() has to be called once the window is made, since create() itself neither builds
 * the scene nor starts the session.
 */
#include "Window/WindowDocumentSession.hpp"

#include "Commands/CADScriptExecutor.hpp"
#include "Commands/CADScriptFormat.hpp"
#include "Design/Design.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/DocumentUseCases.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

std::string WindowDocumentSession::newDocumentText() {
    return CADScriptFormat::versionLine() + "\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n";
}

std::shared_ptr<WindowDocumentSession> WindowDocumentSession::create(
    std::string text, std::optional<fs::path> fileURL, std::function<std::optional<fs::path>()> pythonResources) {
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    std::shared_ptr<WindowDocumentSession> window(new WindowDocumentSession());
    auto document = std::make_shared<ZurizireVEZV3Document>(std::move(text));
    // The scene takes the design before the document is moved into the session; after that move
    // the local pointer is empty.
    window->sceneModel_ = std::make_shared<SceneModel3D>(document->design);
    window->session_ = DocumentSession::create(
        std::move(document), std::move(fileURL), window->sceneModel_, nullptr, std::move(pythonResources));
    window->sceneModel_->attachSketchModel(window->session_->sketchModel());
    window->sceneModel_->followScriptExecutor(window->session_->scriptExecutor());
    if (const auto* cases = window->session_->useCases()) {
        window->sceneModel_->followSectionProjection(cases->sectionProjection);
    }
    // The session and the scene belong to the window, so a strong pointer in their handlers would
    // form a cycle and the window would never be destroyed.
    const std::weak_ptr<WindowDocumentSession> weak = window;
    window->session_->didChange.connect([weak] {
        if (auto self = weak.lock()) self->executorDidChange();
    });
    window->sceneModel_->didChange.connect([weak] {
        if (auto self = weak.lock()) self->didChange.markChanged();
    });
    return window;
}

WindowDocumentSession::~WindowDocumentSession() {
    // session_ is still null when create() is left by an exception before the session exists.
    if (session_) session_->scriptExecutor()->stopExecution();
}

const std::shared_ptr<Design>& WindowDocumentSession::design() const { return session_->design(); }
const std::shared_ptr<SketchModel>& WindowDocumentSession::sketchModel() const { return session_->sketchModel(); }
const std::shared_ptr<CADScriptExecutor>& WindowDocumentSession::scriptExecutor() const {
    return session_->scriptExecutor();
}
const std::optional<fs::path>& WindowDocumentSession::fileURL() const { return session_->fileURL(); }
std::string WindowDocumentSession::text() const { return session_->document()->text; }

std::string WindowDocumentSession::displayName() const {
    const auto& url = session_->fileURL();
    return url ? url->filename().string() : std::string("Untitled");
}

bool WindowDocumentSession::isModified() const { return session_->isModified(); }

bool WindowDocumentSession::isRequestingScriptConsent() const { return session_->isRequestingScriptConsent(); }
// The scene is built on the first call only, and before the session starts, whereas the session is
// asked to start on every call.
void WindowDocumentSession::startIfNeeded() {
    // The scene holds only lights, camera and axes until the session starts;
    // from then on it follows the model.
    if (!hasStarted_) sceneModel_->rebuildScene();
    hasStarted_ = true;
    session_->startIfNeeded();
}
void WindowDocumentSession::updateFileURL(std::optional<fs::path> url) { session_->updateFileURL(std::move(url)); }
void WindowDocumentSession::approveInitialScriptExecution() { session_->approveInitialScriptExecution(); }
void WindowDocumentSession::declineInitialScriptExecution() { session_->declineInitialScriptExecution(); }
void WindowDocumentSession::save() { session_->save(); }
void WindowDocumentSession::saveAs(const fs::path& url) { session_->saveAs(url); }

void WindowDocumentSession::run() {
    const auto& executor = session_->scriptExecutor();
    if (executor->isExecutingScript()) return;
    // Running from here on, also should the run end within this turn.
    runStatus_ = WindowRunStatus::running;
    // Clears a stop left from an earlier run, which would otherwise make this one count as
    // stopped.
    stopRequested_ = false;
    executor->executeScript(text(), true);
}

void WindowDocumentSession::stop() {
    if (!session_->scriptExecutor()->isExecutingScript()) return;
    // Set before the executor is told, so that an end announced within stopExecution() already
    // counts as a stop. Without a run the function has returned above, so no request lingers for a
    // later one.
    stopRequested_ = true;
    session_->scriptExecutor()->stopExecution();
}

void WindowDocumentSession::keepPythonWarm() { session_->scriptExecutor()->setKeepsPythonWarm(true); }

// Called for any change of the session, not just for runs. If no run is going, the status was not
// running and the count of ended runs is the one last seen, the status stays as it is. With 3 ends
// seen, a run that began and ended unnoticed makes the count 4, and its result is still picked up.
void WindowDocumentSession::executorDidChange() {
    const auto& executor = *session_->scriptExecutor();
    if (executor.isExecutingScript()) {
        runStatus_ = WindowRunStatus::running;
    } else if (runStatus_ == WindowRunStatus::running || executor.endedRunCount() != seenRunEnds_) {
        // A run ended, also one that began and ended since the last look.
        // Stopped here, or by the script pane's Stop.
        const bool stopped = stopRequested_ || executor.lastRunWasStopped();
        // An error outweighs a stop: a stopped run that left an error shows as failed, and only
        // one without an error as stopped.
        runStatus_ = stopped && !executor.lastError() ? WindowRunStatus::stopped
                     : executor.lastError()           ? WindowRunStatus::failed
                                                      : WindowRunStatus::done;
        stopRequested_ = false;
    }
    // Noted on each change; with an old count, the next unrelated change would judge the same run
    // again, by then without its stop request.
    seenRunEnds_ = executor.endedRunCount();
    didChange.markChanged();
}

std::string WindowDocumentSession::statusText() const {
    switch (runStatus_) {
        case WindowRunStatus::idle: return {};
        case WindowRunStatus::running: return "Running…";
        case WindowRunStatus::done: {
            // The design's bodies as they are now: edits after the run (an
            // extrusion, a union) change the count without a run.
            const auto count = session_->design()->bodies().allBodies().size();
            // Only a count of 1 takes the singular, so an empty design reads "Done: 0 bodies".
            return "Done: " + std::to_string(count) + (count == 1 ? " body" : " bodies");
        }
        case WindowRunStatus::stopped: return "Stopped";
        case WindowRunStatus::failed: return "Script failed";
    }
    return {};
}

}  // namespace brenmoor
