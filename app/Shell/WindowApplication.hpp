#pragma once

#include <QObject>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Window/MenuCommandModel.hpp"

namespace brenmoor {

class DocumentWindow;
class UserDefaults;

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

    // The whole program's window mode: builds the QApplication and runs it.
    static int run(int argc, char** argv);

    // Opens the document, or raises its window when it is open already
    // (the same file by its canonical path).
    DocumentWindow* openDocument(const std::filesystem::path& path);
    // The same without the alert: a document that cannot be opened throws.
    DocumentWindow* openDocumentOrThrow(const std::filesystem::path& path);
    DocumentWindow* newDocument();
    const std::vector<DocumentWindow*>& windows() const { return windows_; }

    // The File menu's commands as seen from a window (none: no window).
    ApplicationMenuCommands menuCommands(DocumentWindow* window);
    UserDefaults& defaults() { return defaults_; }

    // Called by a window as it closes.
    void windowClosed(DocumentWindow* window);
    // Remembers the document's path for Open Recent and refreshes the menus.
    void noteRecent(const std::filesystem::path& path);

private:
    DocumentWindow* addWindow(std::string text, std::optional<std::filesystem::path> path);
    void showOpenDialog(DocumentWindow* parent);
    void refreshMenus();

    UserDefaults& defaults_;
    std::vector<DocumentWindow*> windows_;
};

}  // namespace brenmoor
