#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Commands/CADScriptExecutor.hpp"
#include "Utilities/MainQueue.hpp"

// Tests wait for posted work only here, as the command line's loop does:
// the main queue runs until `done` answers true or the time runs out.
inline bool serveMainQueueUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds timeout = std::chrono::minutes(1)) {
    return brenmoor::MainQueue::runUntil(done, timeout);
}

// The same for a condition that nothing posts about (a file a script makes, a
// count kept on another thread): the queue is served in short turns between
// looks, so the wait ends soon after `done` holds instead of at the timeout.
inline bool serveMainQueueWhileWatching(const std::function<bool()>& done,
                                        std::chrono::milliseconds timeout = std::chrono::minutes(1)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        brenmoor::MainQueue::runUntil([] { return false; }, std::chrono::milliseconds(10));
    }
    return true;
}

// Starts a run and serves the main queue until its completion callback has
// run (`atEnd` runs in it); what the callback reported (nothing when it
// never came).
inline std::optional<brenmoor::ScriptRunEnd> runToEnd(brenmoor::CADScriptExecutor& executor, const std::string& script,
                                                      bool clearCommands, bool translateThroughPython,
                                                      std::function<void()> atEnd = {}) {
    // Shared with the callback: a run that outlives the wait must not
    // write into this frame when it ends.
    const auto end = std::make_shared<std::optional<brenmoor::ScriptRunEnd>>();
    executor.execute(script, clearCommands, translateThroughPython,
                     [end, atEnd = std::move(atEnd)](const brenmoor::ScriptRunEnd& runEnd) {
                         if (atEnd) atEnd();
                         *end = runEnd;
                     });
    serveMainQueueUntil([&end] { return end->has_value(); });
    return *end;
}

// The same, answering whether the run succeeded (no error text published).
inline bool runSucceeds(brenmoor::CADScriptExecutor& executor, const std::string& script, bool clearCommands = true,
                        bool translateThroughPython = false) {
    const auto end = runToEnd(executor, script, clearCommands, translateThroughPython);
    return end && end->succeeded;
}
