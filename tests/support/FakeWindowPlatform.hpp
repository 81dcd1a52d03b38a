#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Utilities/BrenmoorError.hpp"
#include "Window/WindowPlatform.hpp"

namespace brenmoor {

// A desktop for window tests: the choosers answer from queues (cancelling
// once a queue is empty) before they return, or stay open until
// answerHeldChooser when holdsChoosers is set, and record what they were
// asked; opened, revealed
// and saved files are recorded, closing the window counts and runs
// onCloseWindow (a test's stand-in for the window's close event), and
// deferred tasks wait until runDeferred().
class FakeWindowPlatform : public WindowPlatform {
public:
    std::deque<std::optional<std::filesystem::path>> openAnswers;
    std::deque<std::optional<std::filesystem::path>> saveAnswers;
    std::vector<FileChooserRequest> openRequests;
    std::vector<FileChooserRequest> saveRequests;
    std::vector<std::filesystem::path> openedDocuments;
    // Those of openedDocuments that took the window's place.
    std::vector<std::filesystem::path> openedInPlace;
    std::vector<std::filesystem::path> savedDocuments;
    int closeRequests = 0;
    std::function<void()> onCloseWindow;
    std::vector<std::filesystem::path> openedExternally;
    std::vector<std::filesystem::path> revealed;
    // Set: openDocument fails with this description.
    std::optional<std::string> openDocumentFailure;
    std::vector<std::function<void()>> deferred;
    // Set: a chooser stays open, as a window-modal dialog does, until
    // answerHeldChooser answers the oldest one.
    bool holdsChoosers = false;
    std::deque<FileChoice> heldChoosers;

    void chooseFileToOpen(const FileChooserRequest& request, FileChoice chosen) override {
        openRequests.push_back(request);
        reply(openAnswers, std::move(chosen));
    }
    void chooseSaveLocation(const FileChooserRequest& request, FileChoice chosen) override {
        saveRequests.push_back(request);
        reply(saveAnswers, std::move(chosen));
    }
    void answerHeldChooser(std::optional<std::filesystem::path> chosen) {
        auto held = std::move(heldChoosers.front());
        heldChoosers.pop_front();
        held(std::move(chosen));
    }
    void openDocument(const std::filesystem::path& path) override {
        if (openDocumentFailure) throw BrenmoorError(*openDocumentFailure);
        openedDocuments.push_back(path);
    }
    void openDocumentInPlace(const std::filesystem::path& path) override {
        openDocument(path);
        openedInPlace.push_back(path);
    }
    void closeWindow() override {
        ++closeRequests;
        if (onCloseWindow) onCloseWindow();
    }
    void noteSavedDocument(const std::filesystem::path& path) override { savedDocuments.push_back(path); }
    void openExternally(const std::filesystem::path& path) override { openedExternally.push_back(path); }
    void reveal(const std::filesystem::path& path) override { revealed.push_back(path); }
    void defer(std::function<void()> task) override { deferred.push_back(std::move(task)); }

    // Runs the deferred tasks, those they defer included; returns how many ran.
    int runDeferred() {
        int count = 0;
        while (!deferred.empty()) {
            auto batch = std::move(deferred);
            deferred.clear();
            for (auto& task : batch) {
                task();
                ++count;
            }
        }
        return count;
    }

private:
    void reply(std::deque<std::optional<std::filesystem::path>>& answers, FileChoice completion) {
        if (holdsChoosers) return heldChoosers.push_back(std::move(completion));
        completion(answer(answers));
    }
    static std::optional<std::filesystem::path> answer(std::deque<std::optional<std::filesystem::path>>& queue) {
        if (queue.empty()) return std::nullopt;
        auto next = queue.front();
        queue.pop_front();
        return next;
    }
};

}  // namespace brenmoor
