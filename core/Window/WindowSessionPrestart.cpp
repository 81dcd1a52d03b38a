/*
 * Opens and starts document sessions on a second thread that acts as the main one until handOver()
 * takes the role back. The document list is filled before that thread starts and given out after
 * it is joined, so it needs no lock.
 */
#include "Window/WindowSessionPrestart.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "Document/ZurizireVEZV3Document.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/WindowDocumentSession.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

WindowSessionPrestart::WindowSessionPrestart(std::vector<std::optional<fs::path>> paths,
                                             PythonResourceLookup pythonResources) {
    for (auto& path : paths) documents_.push_back({std::move(path), nullptr});
    thread_ = std::thread(
        [this, pythonResources = std::move(pythonResources)]() mutable { standIn(std::move(pythonResources)); });
}

WindowSessionPrestart::~WindowSessionPrestart() {
    // Destroying a thread that is still joinable would end the program.
    if (thread_.joinable()) handOver();
}

void WindowSessionPrestart::standIn(PythonResourceLookup pythonResources) {
    MainQueue::markCurrentThreadAsMain();
    for (std::size_t i = 0; i < documents_.size(); ++i) {
        auto& document = documents_[i];
        // A second mention of a path opens nothing of its own.
        const auto first = std::find_if(
            documents_.begin(), documents_.begin() + static_cast<std::ptrdiff_t>(i),
            [&document](const Document& earlier) { return document.path && earlier.path == document.path; });
        // For the paths a, none, a, none, the third entry is skipped and keeps a null session,
        // while both untitled ones get their own.
        if (first != documents_.begin() + static_cast<std::ptrdiff_t>(i)) continue;
        try {
            std::string text = document.path ? ZurizireVEZV3Document::open(*document.path).text
                                             : WindowDocumentSession::newDocumentText();
            document.session = WindowDocumentSession::create(std::move(text), document.path, pythonResources);
            document.session->startIfNeeded();
        } catch (const std::exception&) {
            // The window program opens it again, the usual way, and says why it cannot.
            document.session.reset();
        }
    }
    MainQueue::serveUntil([this] { return handOverRequested_.load(); });
}

std::vector<WindowSessionPrestart::Document>& WindowSessionPrestart::handOver() {
    if (thread_.joinable()) {
        // The flag is set before the empty task is posted, so that the serving loop, woken by the
        // task, finds it set.
        handOverRequested_ = true;
        MainQueue::post([] {});
        thread_.join();
        // Only after the join, so that two threads never act as the main one at once.
        MainQueue::markCurrentThreadAsMain();
    }
    return documents_;
}

}  // namespace brenmoor
