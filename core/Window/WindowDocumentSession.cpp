#include "Window/WindowDocumentSession.hpp"

#include <algorithm>
#include <system_error>

#include "Commands/CADScriptExecutor.hpp"
#include "Commands/CADScriptFormat.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/BodyListSceneModel.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

std::string WindowDocumentSession::newDocumentText() {
    return CADScriptFormat::versionLine() + "\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n";
}

std::shared_ptr<WindowDocumentSession> WindowDocumentSession::create(
    std::string text, std::optional<fs::path> fileURL, UserDefaults& defaults,
    std::function<std::optional<fs::path>()> pythonResources) {
    std::shared_ptr<WindowDocumentSession> session(
        new WindowDocumentSession(std::move(text), std::move(fileURL), defaults));
    session->build(std::move(pythonResources));
    return session;
}

WindowDocumentSession::WindowDocumentSession(std::string text, std::optional<fs::path> fileURL, UserDefaults& defaults)
    : text_(std::move(text)), fileURL_(std::move(fileURL)), defaults_(defaults) {}

WindowDocumentSession::~WindowDocumentSession() {
    if (scriptExecutor_) scriptExecutor_->stopExecution();
}

void WindowDocumentSession::build(std::function<std::optional<fs::path>()> pythonResources) {
    design_ = Design::create();
    design_->setWorkingDirectory(ZurizireVEZV3Document::contentRoot(fileURL_));
    bodyMeshCache_ = std::make_shared<BodyMeshCache>();
    coordinator_ = BodyMeshGenerationCoordinator::create("vav.evivudaravi.rodo-rezidozaru");
    sketchModel_ = SketchModel::create(design_, nullptr, coordinator_, bodyMeshCache_);
    commandLogger_ = sketchModel_->commandLogger();
    sceneModel_ = std::make_shared<BodyListSceneModel>(design_);
    sketchModel_->attachSceneModel(sceneModel_);
    scriptExecutor_ =
        CADScriptExecutor::create(design_, sketchModel_, coordinator_, bodyMeshCache_, std::move(pythonResources));
    scriptExecutor_->setSceneModel(sceneModel_);
    if (fileURL_) scriptExecutor_->setScriptPath(ZurizireVEZV3Document::mainScriptURL(*fileURL_).string());
    // One observation of the session keeps a window current.
    const std::weak_ptr<WindowDocumentSession> weak = weak_from_this();
    auto forward = [weak] {
        if (auto self = weak.lock()) self->didChange.markChanged();
    };
    scriptExecutor_->didChange.connect(forward);
    sketchModel_->didChange.connect(forward);
    sceneModel_->didChange.connect(forward);
}

void WindowDocumentSession::startIfNeeded() {
    if (started_) return;
    started_ = true;
    attemptInitialRun();
}

void WindowDocumentSession::updateFileURL(std::optional<fs::path> url) {
    design_->setWorkingDirectory(ZurizireVEZV3Document::contentRoot(url));
    if (url == fileURL_) return;
    fileURL_ = std::move(url);
    scriptExecutor_->setScriptPath(fileURL_ ? ZurizireVEZV3Document::mainScriptURL(*fileURL_).string()
                                            : std::string("<untitled>"));
    scriptExecutor_->resetRunHistory();
    didChange.markChanged();
    if (started_) attemptInitialRun();
}

bool WindowDocumentSession::waitsForSave() const {
    for (const std::string_view line : CommandText::splitLines(text_)) {
        const std::string_view trimmedLine = CommandText::trimWhitespace(line);
        if (trimmedLine.starts_with("#")) continue;
        if (trimmedLine == "import brenmoorcad" || trimmedLine == "from brenmoorcad import *") continue;
        if (trimmedLine.starts_with("import ") || trimmedLine.starts_with("from ")) return true;
    }
    return false;
}

std::optional<std::string> WindowDocumentSession::canonicalPath() const {
    if (!fileURL_) return std::nullopt;
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(*fileURL_, error);
    if (error) resolved = fileURL_->lexically_normal();
    return resolved.string();
}

void WindowDocumentSession::attemptInitialRun() {
    if (initialRunDone_ || isRequestingScriptConsent_) return;
    if (CommandText::trimWhitespaceAndNewlines(text_).empty()) {
        initialRunDone_ = true;
        return;
    }
    if (!fileURL_) {
        if (waitsForSave()) return;
    } else {
        const auto approved = defaults_.object(approvedPathsKey).value_or(nlohmann::json::array());
        const std::string path = *canonicalPath();
        const bool known = approved.is_array() && std::find(approved.begin(), approved.end(), path) != approved.end();
        if (!known) {
            isRequestingScriptConsent_ = true;
            didChange.markChanged();
            return;
        }
    }
    initialRunDone_ = true;
    run();
}

void WindowDocumentSession::approveInitialScriptExecution() {
    clearScriptConsentRequest();
    if (const auto path = canonicalPath()) {
        auto approved = defaults_.object(approvedPathsKey).value_or(nlohmann::json::array());
        if (!approved.is_array()) approved = nlohmann::json::array();
        if (std::find(approved.begin(), approved.end(), *path) == approved.end()) {
            approved.push_back(*path);
            defaults_.set(approvedPathsKey, approved);
        }
    }
    attemptInitialRun();
}

void WindowDocumentSession::declineInitialScriptExecution() {
    clearScriptConsentRequest();
    initialRunDone_ = true;
}

void WindowDocumentSession::clearScriptConsentRequest() {
    if (!isRequestingScriptConsent_) return;
    isRequestingScriptConsent_ = false;
    didChange.markChanged();
}

void WindowDocumentSession::run() {
    if (scriptExecutor_->isExecutingScript()) return;
    setStatus(WindowRunStatus::running);
    const std::weak_ptr<WindowDocumentSession> weak = weak_from_this();
    scriptExecutor_->execute(text_, true, true, [weak](const ScriptRunEnd& end) {
        auto self = weak.lock();
        if (!self) return;
        self->bodyCount_ = static_cast<int>(self->design_->allBodies().size());
        self->setStatus(end.cancelled   ? WindowRunStatus::stopped
                        : end.succeeded ? WindowRunStatus::done
                                        : WindowRunStatus::failed);
    });
}

void WindowDocumentSession::stop() { scriptExecutor_->stopExecution(); }

void WindowDocumentSession::setStatus(WindowRunStatus status) {
    runStatus_ = status;
    didChange.markChanged();
}

std::string WindowDocumentSession::statusText() const {
    switch (runStatus_) {
        case WindowRunStatus::idle: return {};
        case WindowRunStatus::running: return "Running…";
        case WindowRunStatus::done:
            return "Done: " + std::to_string(bodyCount_) + (bodyCount_ == 1 ? " body" : " bodies");
        case WindowRunStatus::stopped: return "Stopped";
        case WindowRunStatus::failed: return "Script failed";
    }
    return {};
}

}  // namespace brenmoor
