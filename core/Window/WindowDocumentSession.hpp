#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class BodyListSceneModel;
class BodyMeshCache;
class BodyMeshGenerationCoordinator;
class CADCommandLogger;
class CADScriptExecutor;
class Design;
class SketchModel;
class UserDefaults;

// How the window's last script run stands.
enum class WindowRunStatus { idle, running, done, stopped, failed };

// One document window's object graph: the design, the sketch model, the
// script executor and the scene, built over the document's text, with the
// first run of the script and the consent it needs. Main thread only;
// changes (its own and those of its objects) are announced by didChange.
class WindowDocumentSession : public std::enable_shared_from_this<WindowDocumentSession> {
public:
    // The text of a new, untitled document.
    static std::string newDocumentText();
    // The user-default key of the approved scripts' canonical paths.
    static constexpr const char* approvedPathsKey = "ZurizireVEZ.approvedScriptDocumentPaths";

    // `pythonResources` empty: the program's own module folder.
    static std::shared_ptr<WindowDocumentSession> create(
        std::string text, std::optional<std::filesystem::path> fileURL, UserDefaults& defaults,
        std::function<std::optional<std::filesystem::path>()> pythonResources = {});
    ~WindowDocumentSession();
    WindowDocumentSession(const WindowDocumentSession&) = delete;
    WindowDocumentSession& operator=(const WindowDocumentSession&) = delete;

    ChangeSignal didChange;

    const std::shared_ptr<Design>& design() const { return design_; }
    const std::shared_ptr<SketchModel>& sketchModel() const { return sketchModel_; }
    const std::shared_ptr<CADScriptExecutor>& scriptExecutor() const { return scriptExecutor_; }
    const std::shared_ptr<BodyListSceneModel>& sceneModel() const { return sceneModel_; }
    const std::shared_ptr<CADCommandLogger>& commandLogger() const { return commandLogger_; }
    const std::string& text() const { return text_; }
    const std::optional<std::filesystem::path>& fileURL() const { return fileURL_; }

    // ---- First run and consent ----
    bool isRequestingScriptConsent() const { return isRequestingScriptConsent_; }
    bool initialRunDone() const { return initialRunDone_; }
    // Attempts the first run (once started, again at each new location).
    void startIfNeeded();
    void updateFileURL(std::optional<std::filesystem::path> url);
    // Lowers the flag, approves the location, and runs.
    void approveInitialScriptExecution();
    // Lowers the flag; the first run does not happen any more.
    void declineInitialScriptExecution();
    // Lowers the flag only.
    void clearScriptConsentRequest();

    // ---- Runs ----
    void run();
    void stop();
    WindowRunStatus runStatus() const { return runStatus_; }
    // "Running…", "Done: <n> bodies", "Stopped", "Script failed"; empty while idle.
    std::string statusText() const;

private:
    WindowDocumentSession(std::string text, std::optional<std::filesystem::path> fileURL, UserDefaults& defaults);
    void build(std::function<std::optional<std::filesystem::path>()> pythonResources);
    void attemptInitialRun();
    bool waitsForSave() const;
    std::optional<std::string> canonicalPath() const;
    void setStatus(WindowRunStatus status);

    std::string text_;
    std::optional<std::filesystem::path> fileURL_;
    UserDefaults& defaults_;
    bool started_ = false;
    bool initialRunDone_ = false;
    bool isRequestingScriptConsent_ = false;
    WindowRunStatus runStatus_ = WindowRunStatus::idle;
    int bodyCount_ = 0;

    std::shared_ptr<Design> design_;
    std::shared_ptr<BodyMeshCache> bodyMeshCache_;
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator_;
    std::shared_ptr<CADCommandLogger> commandLogger_;
    std::shared_ptr<SketchModel> sketchModel_;
    std::shared_ptr<BodyListSceneModel> sceneModel_;
    std::shared_ptr<CADScriptExecutor> scriptExecutor_;
};

}  // namespace brenmoor
