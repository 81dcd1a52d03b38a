#pragma once

#include <string>

namespace brenmoor {

class SketchModel;

// The switches a script replay and the executor toggle on a sketch model:
// script execution mode (edits write no lines, syncs and area detection wait
// for its end), internal logging suppression, and emptying the model before
// a full replay. Main thread only; owned by its sketch model.
//
// Owns: the four script-mode flags. A sync owed to the end of script mode
// is recorded here by whichever facet defers one (oweSyncAfterScript) and
// paid when the mode ends. Replaying implies nothing about executing: a
// caller may mark a replay under way around work of its own. Beside them,
// whether the editor is drawing something whose lines its end writes.
class SketchReplayMode {
public:
    explicit SketchReplayMode(SketchModel& model) : model_(model) {}
    SketchReplayMode(const SketchReplayMode&) = delete;
    SketchReplayMode& operator=(const SketchReplayMode&) = delete;

    // Switches script mode: the two flags and the logger's suspension. Leaving
    // it with a sync owed runs that sync (and with it the area detection of
    // every plane), notifies, and has the visibility model recompute; with
    // nothing owed only the flags change.
    void setScriptExecutionMode(bool enabled);
    // The end of a full replay, still in script mode: the plane that was
    // active before comes back, every plane is rebuilt from 3D and, with
    // clearCommands, the logger takes the script's lines. Area detection
    // stays owed until script mode ends.
    void finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script);
    // Empties the model and the design for a replay that keeps the recorded
    // lines: no elements, areas or names; the standard planes
    // only, with a custom active plane falling back to the first.
    void clearGeometryOnly();
    // clearGeometryOnly, then no lines either, and script mode off on the
    // model (the logger's suspension stays as it is).
    void clearAllGeometry();

    // Edits write script lines only while no script runs and internal
    // logging is not suppressed.
    bool isUILoggingEnabled() const { return !isExecutingScript_ && !isSuppressingInternalLogging_; }
    // Runs the body with internal logging suppressed and restores the flag's
    // earlier value afterwards, so suppressions nest.
    template <typename Body>
    auto withInternalLoggingSuppressed(Body&& body) -> decltype(body()) {
        struct Restore {
            SketchReplayMode& mode;
            bool previous;
            ~Restore() { mode.isSuppressingInternalLogging_ = previous; }
        } restore{*this, isSuppressingInternalLogging_};
        isSuppressingInternalLogging_ = true;
        return body();
    }

    bool isExecutingScript() const { return isExecutingScript_; }
    // Published by the model's didChange: a replay is under way.
    bool isReplayingScript() const { return isReplayingScript_; }
    // A sync or area detection waits for the end of script mode.
    bool needsSyncAfterScriptExecution() const { return needsSyncAfterScriptExecution_; }
    bool isSuppressingInternalLogging() const { return isSuppressingInternalLogging_; }
    // A sync (and area detection) deferred by script mode, paid at its end.
    void oweSyncAfterScript() { needsSyncAfterScriptExecution_ = true; }

    // The flags alone, for a caller that handles the logger and the owed
    // sync itself (setScriptExecutionMode does both).
    void setExecutingScript(bool executing) { isExecutingScript_ = executing; }
    void setSuppressingInternalLogging(bool suppressing) { isSuppressingInternalLogging_ = suppressing; }
    // Published by the model's didChange.
    void setReplayingScript(bool replaying);

    // A line dragged, a spline's points placed, an arc's picks: the sketch
    // editor holds elements in the model whose lines come when the drawing
    // ends (or goes with them when it is cancelled). Until then they are no
    // edit the script misses.
    bool isDrawingUnwritten() const { return isDrawingUnwritten_; }
    void setDrawingUnwritten(bool drawing) { isDrawingUnwritten_ = drawing; }

private:
    SketchModel& model_;
    bool isExecutingScript_ = false;
    bool isReplayingScript_ = false;
    bool needsSyncAfterScriptExecution_ = false;
    bool isSuppressingInternalLogging_ = false;
    bool isDrawingUnwritten_ = false;
};

}  // namespace brenmoor
