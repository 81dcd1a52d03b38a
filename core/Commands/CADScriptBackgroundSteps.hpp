#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace brenmoor {

class CADCommand;
class CADRuntimeError;

// The steps of a script run that work off the main thread, and the mapping of
// any failure of a run to the error it is published under. While a step runs
// on a worker, a caller on the main thread keeps serving the main queue, so
// stop and run requests still arrive; a caller on another thread just blocks.
// The work gets its input by copy and builds its own parser, so it shares no
// mutable state with the main thread. A started step always runs to its end:
// the run checks for cancellation once it returns.
namespace CADScriptBackgroundSteps {

// Runs `work` on a worker thread and returns when it has finished, rethrowing
// its error unchanged.
void awaitBackgroundWork(std::function<void()> work);

// The commands of a run's command text in stream order; the parser's error
// passes through unchanged. A short text is parsed in place.
std::vector<CADCommand> parseScriptInBackground(std::string commandText);

// Returns when the list is valid; otherwise the validator's error, unchanged.
// A short list is validated in place.
void validateCommandsInBackground(std::vector<CADCommand> commands);

// The categorised error under which a failed run is published: a runtime
// error stays as it is, a command error takes its category, anything else is
// carried inside `wrapped`.
CADRuntimeError mapToRuntimeError(const std::exception_ptr& error);

}  // namespace CADScriptBackgroundSteps
}  // namespace brenmoor
