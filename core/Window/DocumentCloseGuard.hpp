#pragma once

#include <functional>
#include <string>
#include <vector>

namespace brenmoor {

class DocumentWindowState;

// The answers to "Save changes to “name” before closing?".
enum class CloseAnswer { save, dontSave, cancel };

// Closing a document window by any road: the Close command, Quit, the
// window manager's close button. An unmodified document closes at once; a
// modified one asks first and closes after "Don't Save", or after "Save"
// once the document is written (Save As for a document never saved); it
// stays after "Cancel", a cancelled Save As or a failed save. Owned by the
// window state; main thread only.
class DocumentCloseGuard {
public:
    explicit DocumentCloseGuard(DocumentWindowState& state) : state_(state) {}
    DocumentCloseGuard(const DocumentCloseGuard&) = delete;
    DocumentCloseGuard& operator=(const DocumentCloseGuard&) = delete;

    static std::string question(const std::string& documentName);

    // The window is about to close, whichever road led there: true when it
    // may; otherwise the question is up (once) and the window stays.
    bool mayClose();
    // The window has closed: the roads waiting for it hear so.
    void didClose();
    // Closes the window, asking first when the document is modified; `done`
    // hears whether it closed.
    void requestClose(std::function<void(bool closed)> done);
    // The question's answer; nothing when no question is up.
    void answer(CloseAnswer answer);
    // Closes without the question: the document lives on elsewhere (the
    // project bundle it was converted into).
    void closeWithoutQuestion();

    // Closes one window after another, each through its guard, and stops at
    // the first that stays (Quit). `finished` hears whether all closed.
    using Closer = std::function<void(std::function<void(bool closed)>)>;
    static void closeInTurn(std::vector<Closer> closers, std::function<void(bool allClosed)> finished);

private:
    void close();
    void settle(bool closed);

    DocumentWindowState& state_;
    // Once set, the window closes without asking.
    bool closing_ = false;
    std::vector<std::function<void(bool)>> waiting_;
};

}  // namespace brenmoor
