/*
 * Decides whether a document window may close and tells the roads waiting for it how that ended. A
 * request queues its callback in waiting_; didClose reports success to the whole queue, while a
 * cancel or a failed save reports that the window stayed. closing_ is set before the platform is
 * told to close, so a mayClose call on the way out does not ask again.
 */
#include "Window/DocumentCloseGuard.hpp"

#include <memory>
#include <utility>

#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowPlatform.hpp"
#include "Window/WindowSaving.hpp"

namespace brenmoor {

namespace {

// Each closer may answer later, so the next one starts from its callback, and the shared pointer
// keeps the list alive until then. An empty list finishes with true at once.
void closeFrom(const std::shared_ptr<std::vector<DocumentCloseGuard::Closer>>& closers, std::size_t index,
               const std::function<void(bool)>& finished) {
    if (index == closers->size()) {
        if (finished) finished(true);
        return;
    }
    (*closers)[index]([closers, index, finished](bool closed) {
        if (!closed) {
            if (finished) finished(false);
            return;
        }
        closeFrom(closers, index + 1, finished);
    });
}

}  // namespace

std::string DocumentCloseGuard::question(const std::string& documentName) {
    return "Save changes to “" + documentName + "” before closing?";
}

bool DocumentCloseGuard::mayClose() {
    if (closing_) return true;
    const auto& session = *state_.session();
    if (!session.isModified()) {
        closing_ = true;
        return true;
    }
    // A second request while the question is up only joins the queue.
    if (!state_.prompts().pendingCloseQuestion) {
        state_.setPrompt(&WindowPrompts::pendingCloseQuestion, std::optional(session.displayName()));
    }
    return false;
}

void DocumentCloseGuard::didClose() {
    closing_ = true;
    settle(true);
}

void DocumentCloseGuard::requestClose(std::function<void(bool closed)> done) {
    if (done) waiting_.push_back(std::move(done));
    if (mayClose()) state_.platform().closeWindow();
}

void DocumentCloseGuard::answer(CloseAnswer answer) {
    if (!state_.takePrompt(&WindowPrompts::pendingCloseQuestion)) return;
    if (answer == CloseAnswer::cancel) return settle(false);
    if (answer == CloseAnswer::dontSave) return close();
    // The window closes once the save has written the document.
    WindowSaving::save(state_, [weak = state_.weak_from_this()](bool saved) {
        // The window state may be gone when the save reports back, and its guard with it.
        auto live = weak.lock();
        if (!live) return;
        auto& guard = live->closeGuard();
        saved ? guard.close() : guard.settle(false);
    });
}

void DocumentCloseGuard::closeWithoutQuestion() {
    state_.takePrompt(&WindowPrompts::pendingCloseQuestion);
    close();
}

void DocumentCloseGuard::close() {
    closing_ = true;
    state_.platform().closeWindow();
}

void DocumentCloseGuard::settle(bool closed) {
    // The queue is moved out first because a callback may call requestClose, which would grow
    // waiting_ during the loop.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& done : waiting) done(closed);
}

void DocumentCloseGuard::closeInTurn(std::vector<Closer> closers, std::function<void(bool allClosed)> finished) {
    closeFrom(std::make_shared<std::vector<Closer>>(std::move(closers)), 0, finished);
}

}  // namespace brenmoor
