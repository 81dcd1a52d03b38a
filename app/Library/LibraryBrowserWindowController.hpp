#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ComponentLibrary/LibraryInsertionRequest.hpp"

namespace brenmoor {

class CADScriptExecutor;
class LibraryBrowserPanel;
class LibraryModuleScanCache;
class LibraryPreviewController;
class UserDefaults;

// The top-level "Insert from Library" window. Insert and Cancel only hide
// it; closing it shuts the preview down. Its frame is kept in the settings.
class LibraryBrowserWindow : public QWidget {
    Q_OBJECT
public:
    LibraryBrowserWindow(UserDefaults& defaults, std::function<void()> onClose);

    // Replaces the content by a new panel.
    void setPanel(LibraryBrowserPanel* panel);
    LibraryBrowserPanel* panel() const { return panel_; }
    // Keeps the frame in the settings.
    void saveFrame();
    // True when a kept frame was applied.
    bool restoreFrame();
    // Closes without telling the owner.
    void closeQuietly();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    UserDefaults& defaults_;
    std::function<void()> onClose_;
    LibraryBrowserPanel* panel_ = nullptr;
};

// One document window's library browser: created on first use and reused,
// with one preview controller for its whole life and the scan outcomes kept
// between showings.
class LibraryBrowserWindowController {
public:
    static constexpr const char* frameKey = "InsertFromLibraryWindow.v2";

    struct Options {
        // The program's Python modules; empty: the program's own.
        std::function<std::optional<std::filesystem::path>()> resourceFolder;
        // Absent: the default custom-libraries root.
        std::optional<std::filesystem::path> customLibrariesRoot;
    };

    explicit LibraryBrowserWindowController(UserDefaults& defaults, Options options = {});
    ~LibraryBrowserWindowController();
    LibraryBrowserWindowController(const LibraryBrowserWindowController&) = delete;
    LibraryBrowserWindowController& operator=(const LibraryBrowserWindowController&) = delete;

    // Shows the window (a new one, or the one kept) with a new panel for the
    // document's folder, watching the document's executor for its runs.
    void show(std::optional<std::filesystem::path> documentFolder, const std::shared_ptr<CADScriptExecutor>& executor,
              std::function<void(const LibraryInsertionRequest&)> onInsert);
    // Takes the window off the screen; it stays as it is.
    void hide();
    // Shuts the preview down, closes the window and forgets it.
    void forceClose();

    LibraryBrowserWindow* window() const { return window_; }
    const std::shared_ptr<LibraryPreviewController>& previewController() const { return previewController_; }

private:
    UserDefaults& defaults_;
    Options options_;
    std::shared_ptr<LibraryPreviewController> previewController_;
    std::shared_ptr<LibraryModuleScanCache> scanCache_;
    QPointer<LibraryBrowserWindow> window_;
};

}  // namespace brenmoor
