#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

// What a file chooser shows: its title, the confirming button, an optional
// message, the proposed name (save choosers) and folder, and the name
// patterns it accepts ("*.py", "*.bmcad").
struct FileChooserRequest {
    std::string title;
    std::string button;
    std::string message;
    std::string proposedName;
    std::optional<std::filesystem::path> startFolder;
    std::vector<std::string> filters;
};

// What the window's operations ask of the desktop. The app implements it
// with dialogs and the desktop's services; tests fake it. The defaults do
// what a window without a desktop can: choosers cancel, opening fails,
// revealing, closing and noting do nothing, deferred work goes to the main
// queue.
class WindowPlatform {
public:
    // Runs once when a chooser closes: the chosen file, or nothing when it
    // was cancelled.
    using FileChoice = std::function<void(std::optional<std::filesystem::path> chosen)>;

    virtual ~WindowPlatform() = default;

    // A chooser of one existing file, modal to the window. Returns at once;
    // `chosen` answers when it closes (perhaps before this returns).
    virtual void chooseFileToOpen(const FileChooserRequest& request, FileChoice chosen);
    // A chooser of a new location, modal to the window, that settles the
    // name as FileChooserDecisions::settleSaveLocation does (the required
    // extension, a question before replacing). Returns at once; `chosen`
    // answers when it closes.
    virtual void chooseSaveLocation(const FileChooserRequest& request, FileChoice chosen);
    // Opens a document in a window of its own; throws BrenmoorError when
    // it cannot.
    virtual void openDocument(const std::filesystem::path& path);
    // The same, the new window taking this window's frame.
    virtual void openDocumentInPlace(const std::filesystem::path& path);
    // Closes this window (its close goes through DocumentCloseGuard::mayClose).
    virtual void closeWindow();
    // A document saved at this location joins the recent documents.
    virtual void noteSavedDocument(const std::filesystem::path& path);
    // Opens a file with the user's default program.
    virtual void openExternally(const std::filesystem::path& path);
    // Shows the file selected in the file manager.
    virtual void reveal(const std::filesystem::path& path);
    // Runs the task on a later turn of the main queue, after the current
    // event has been handled.
    virtual void defer(std::function<void()> task);
};

}  // namespace brenmoor
