#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brenmoor {

class CADCommand;
class CADRuntimeError;

// The steps of a script run that work off the main thread, and the mapping of
// any failure of a run to the error it is published under. A step hands its
// outcome to a callback on the main queue, so the main thread never waits for
// it and keeps serving stop and run requests. The work gets its input by copy
// (or as an immutable list) and builds its own parser, so it shares no
// mutable state with the main thread. A started step always runs to its end:
// the run checks for cancellation once it has its outcome.
namespace CADScriptBackgroundSteps {

using Done = std::function<void(std::exception_ptr failure)>;
using Parsed = std::function<void(std::vector<CADCommand> commands, std::exception_ptr failure)>;

// Runs `work` on a worker thread and then `done` on the main queue with its
// error (null when none), unchanged. Called from a worker, both run at once
// in place: a worker waiting for another worker could wait forever.
void runInBackground(std::function<void()> work, Done done);

// The commands of a run's command text in stream order, or the parser's
// error unchanged. A short text is parsed in place and `done` runs before
// this returns.
void parseScriptInBackground(std::string commandText, Parsed done);

// No failure when the list is valid; otherwise the validator's error,
// unchanged. A short list is validated in place and `done` runs before this
// returns.
void validateCommandsInBackground(std::shared_ptr<const std::vector<CADCommand>> commands, Done done);

// The categorised error under which a failed run is published: a runtime
// error stays as it is, a command error takes its category, anything else is
// carried inside `wrapped`.
CADRuntimeError mapToRuntimeError(const std::exception_ptr& error);

}  // namespace CADScriptBackgroundSteps
}  // namespace brenmoor
