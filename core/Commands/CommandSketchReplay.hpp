#pragma once

#include <string>

namespace brenmoor {

// What the command executor asks of a sketch model around a script replay.
// A full replay empties the model first: with clearAllGeometry the recorded
// script lines and names go too, with clearGeometryOnly they stay. Script
// execution mode keeps replayed commands out of the script; leaving it pays
// any sync the replay deferred. Main thread only, like the executor.
class CommandSketchReplay {
public:
    virtual ~CommandSketchReplay() = default;

    virtual void clearAllGeometry() = 0;
    virtual void clearGeometryOnly() = 0;
    virtual void setScriptExecutionMode(bool enabled) = 0;
    // Back to the sketch that was current, every sketch rebuilt from the
    // design, and with clearCommands the script's lines reloaded from `script`.
    virtual void finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) = 0;
    // Edits write script lines only while this holds: no script runs and
    // internal logging is not suppressed.
    virtual bool isUILoggingEnabled() const = 0;
};

}  // namespace brenmoor
