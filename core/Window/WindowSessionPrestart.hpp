#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace brenmoor {

class WindowDocumentSession;

// The window program's head start. Loading the toolkit, its display plugin
// and the graphics driver keeps the main thread busy for a good part of a
// second before a window can exist; the documents' sessions need none of it.
// So the sessions are made and started (the first run, or its consent
// question, exactly as a window's start would) on a thread that stands in
// for the main thread and serves the main queue, while the real main thread
// loads. handOver() ends the stand-in between two tasks and makes the
// calling thread the main thread again: the runs go on in its queue.
class WindowSessionPrestart {
public:
    // One document: its canonical path (none: a new, untitled one) and,
    // once handed over, its started session (none: it could not be read,
    // or the same path came earlier).
    struct Document {
        std::optional<std::filesystem::path> path;
        std::shared_ptr<WindowDocumentSession> session;
    };
    using PythonResourceLookup = std::function<std::optional<std::filesystem::path>()>;

    // Starts the stand-in at once. `pythonResources` empty: the program's own
    // module folder.
    explicit WindowSessionPrestart(std::vector<std::optional<std::filesystem::path>> paths,
                                   PythonResourceLookup pythonResources = {});
    // Hands over if that has not happened.
    ~WindowSessionPrestart();
    WindowSessionPrestart(const WindowSessionPrestart&) = delete;
    WindowSessionPrestart& operator=(const WindowSessionPrestart&) = delete;

    // Waits for the stand-in to finish its task at hand, then makes the
    // calling thread the main thread. The sessions' remaining work waits in
    // the main queue's internal queue (MainQueue::handOver gives it to an
    // event loop). Once only; later calls give the same documents.
    std::vector<Document>& handOver();

private:
    void standIn(PythonResourceLookup pythonResources);

    std::vector<Document> documents_;
    std::atomic<bool> handOverRequested_{false};
    std::thread thread_;
};

}  // namespace brenmoor
