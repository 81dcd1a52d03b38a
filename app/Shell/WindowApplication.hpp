#pragma once

#include <QObject>
#include <QRect>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Window/MenuCommandModel.hpp"

namespace brenmoor {

class DocumentWindow;
class UserDefaults;
class WindowDocumentSession;

// The desktop application: one window per open document, the File menu's
// own commands and the recent documents.
class WindowApplication : public QObject {
    Q_OBJECT
public:
    // Runs the application over an existing QApplication's event loop setup:
    // the main-queue poster, the console, the graphics warm-up; then opens
    // each document of `files` (a new one when there are none).
    explicit WindowApplication(UserDefaults& defaults);
    ~WindowApplication() override;

    // The whole program's window mode: starts the documents' sessions, builds
    // the QApplication meanwhile, opens a window on each session and runs
    // the event loop. `opened` sees the application once its windows are up.
    static int run(int argc, char** argv, const std::function<void(WindowApplication&)>& opened = {});
    // What the process sets up once before any session exists: the console
    // log and how meshing treats the graphics warm-up (a constructor that
    // finds it done does it again at no cost).
    static void prepareProcess();

    // Opens the document, or raises its window when it is open already
    // (the same file by its canonical path).
    DocumentWindow* openDocument(const std::filesystem::path& path);
    // The same without the alert: a document that cannot be opened throws.
    // A new window takes the frame given, if any; else it cascades from the
    // newest window open.
    DocumentWindow* openDocumentOrThrow(const std::filesystem::path& path, std::optional<QRect> frame = std::nullopt);
    DocumentWindow* newDocument();
    // A window on a session started before the application existed, at the
    // document's canonical path (none: untitled).
    DocumentWindow* openStarted(std::shared_ptr<WindowDocumentSession> session,
                                const std::optional<std::filesystem::path>& path);
    const std::vector<DocumentWindow*>& windows() const { return windows_; }

    // The File menu's commands as seen from a window (none: no window).
    ApplicationMenuCommands menuCommands(DocumentWindow* window);
    UserDefaults& defaults() { return defaults_; }

    // Closes every document window in turn, each asking about unsaved
    // changes, and quits once all have closed; a window that stays (Cancel)
    // ends the quit there.
    void quit();
    // Called by a window as it closes.
    void windowClosed(DocumentWindow* window);
    // Remembers the document's path for Open Recent and refreshes the menus.
    void noteRecent(const std::filesystem::path& path);

private:
    // Shows the window at the frame given; without one, a window opened
    // while others are open cascades from the newest (keeping its size).
    DocumentWindow* addWindow(DocumentWindow* window, std::optional<QRect> frame = std::nullopt);
    static void cascadeFrom(const DocumentWindow& newest, DocumentWindow& window);
    void showOpenDialog(DocumentWindow* parent);
    void refreshMenus();

    UserDefaults& defaults_;
    std::vector<DocumentWindow*> windows_;
};

}  // namespace brenmoor
