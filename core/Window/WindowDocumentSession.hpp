#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class CADScriptExecutor;
class Design;
class DocumentSession;
class SceneModel3D;
class SketchModel;

// How the window's last script run stands.
enum class WindowRunStatus { idle, running, done, stopped, failed };

// A document window's view of its document session: the session with the
// window's scene, the runs the script pane starts and stops, and how the
// last run (the first run included) ended. Main thread only; changes (its
// own and the session's) are announced by didChange.
class WindowDocumentSession : public std::enable_shared_from_this<WindowDocumentSession> {
public:
    // The text of a new, untitled document.
    static std::string newDocumentText();

    // `pythonResources` empty: the program's own module folder.
    static std::shared_ptr<WindowDocumentSession> create(
        std::string text, std::optional<std::filesystem::path> fileURL,
        std::function<std::optional<std::filesystem::path>()> pythonResources = {});
    ~WindowDocumentSession();
    WindowDocumentSession(const WindowDocumentSession&) = delete;
    WindowDocumentSession& operator=(const WindowDocumentSession&) = delete;

    ChangeSignal didChange;

    DocumentSession& documentSession() { return *session_; }
    const std::shared_ptr<Design>& design() const;
    const std::shared_ptr<SketchModel>& sketchModel() const;
    const std::shared_ptr<CADScriptExecutor>& scriptExecutor() const;
    const std::shared_ptr<SceneModel3D>& sceneModel() const { return sceneModel_; }
    const std::optional<std::filesystem::path>& fileURL() const;
    // The script as the document holds it now.
    std::string text() const;
    // The file name, or "Untitled" for a document never saved.
    std::string displayName() const;
    // The script differs from its file (see DocumentSession::isModified).
    bool isModified() const;

    // ---- First run and consent (the session's) ----
    bool isRequestingScriptConsent() const;
    void startIfNeeded();
    void updateFileURL(std::optional<std::filesystem::path> url);
    void approveInitialScriptExecution();
    void declineInitialScriptExecution();
    // Saves at the document's location, or at a new one.
    void save();
    void saveAs(const std::filesystem::path& url);

    // ---- Runs ----
    // Runs the whole script again; nothing while a run is in progress.
    void run();
    void stop();
    // From now on a Python waits for each next run, its start paid ahead;
    // it ends with the session.
    void keepPythonWarm();
    WindowRunStatus runStatus() const { return runStatus_; }
    // "Running…", "Done: <n> bodies", "Stopped", "Script failed"; empty before any run.
    std::string statusText() const;

private:
    WindowDocumentSession() = default;
    // Follows the executor: a run begins, or ends in one of three ways.
    void executorDidChange();

    std::shared_ptr<SceneModel3D> sceneModel_;
    std::shared_ptr<DocumentSession> session_;
    WindowRunStatus runStatus_ = WindowRunStatus::idle;
    bool stopRequested_ = false;
    bool hasStarted_ = false;
    // The executor's count of ended runs when this session last looked.
    std::uint64_t seenRunEnds_ = 0;
};

}  // namespace brenmoor
