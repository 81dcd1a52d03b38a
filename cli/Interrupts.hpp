#pragma once

#include <functional>
#include <memory>

namespace brenmoor {

class WorkStop;

// Ctrl-C, SIGTERM and SIGHUP for the command line: the first one asks the
// work in progress to stop (its Python child ended, temporary folders
// removed, no file written) and the program to exit with 128 + the signal's
// number; a second one kills the Python children's groups, removes their
// folders and any partly written file, and ends the process at once, and so
// does the first one when the work has not ended 150 ms after
// it (a step that checks its stop too seldom, or a large run's memory being
// freed), so that one signal ends any run within half a second.
namespace Interrupts {

// Call on the main thread before any other thread starts: the signals are
// blocked in every thread and taken by one watcher thread, so no handler
// ever runs inside library code. Child processes start with them unblocked.
void install();

// The signal that stops the program: the second one once it arrived, else
// the first, or 0.
int receivedSignal();

// Asked for by the first signal, on the watcher thread: work done under it
// (WorkStop::Scope, or a script executor's runs) stops at its next check,
// even while the main thread is busy in a long step.
std::shared_ptr<const WorkStop> stop();

// Runs on the main queue when the first signal arrives (or at once, when one
// already has); an empty function removes it. Main thread only.
void setStopHandler(std::function<void()> handler);

}  // namespace Interrupts

}  // namespace brenmoor
