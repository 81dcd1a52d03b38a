#pragma once

#include <memory>
#include <optional>

#include "Commands/PythonRunner.hpp"

namespace brenmoor {

class PythonRun;

// One Python kept ready for a document's next run: started ahead with the
// program's module imported, it waits for a script. It serves one run only
// and ends with it (a fresh one is prepared for the run after), so that a
// run never sees what an earlier one left in the interpreter: module state,
// local modules as they were then, a half-done crash. While it waits it is a
// run like any other: Stop-all and the program's end reach it, and its
// folder goes with it.
class WarmPythonInterpreter {
public:
    WarmPythonInterpreter() = default;
    // Ends the one waiting and waits until it is gone.
    ~WarmPythonInterpreter();
    WarmPythonInterpreter(const WarmPythonInterpreter&) = delete;
    WarmPythonInterpreter& operator=(const WarmPythonInterpreter&) = delete;

    // Off (as made): nothing is kept ready, and the one waiting ends.
    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }

    // Starts one for runs like `request` (its script aside), unless one is
    // waiting for exactly those already or this is off. Nothing when Python
    // cannot start: the next run starts it the usual way and says why. While
    // held, the start waits for the last release.
    void prepare(const PythonRunRequest& request);
    // A run under way holds the start of the next one, which would share the
    // processor with it and stand in its way; holds nest.
    void hold() { ++holds_; }
    void release();
    // The waiting Python, given the request's script, when it was started for
    // runs like this one; otherwise none, and one that waits for others is
    // ended. A request with a callback of its own is never served so.
    std::shared_ptr<PythonRun> take(const PythonRunRequest& request);
    // Ends the one waiting, if any, without waiting for its end.
    void end();

    // The Python waiting, to look at.
    const std::shared_ptr<PythonRun>& waiting() const { return run_; }

private:
    bool enabled_ = false;
    int holds_ = 0;
    std::optional<PythonRunRequest> held_;
    std::shared_ptr<PythonRun> run_;
    PythonRunner::LaunchSettings settings_;
};

}  // namespace brenmoor
