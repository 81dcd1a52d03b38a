#pragma once

#include <functional>
#include <thread>

namespace brenmoor {

// The owner of threads that no object of the program can join: a queue let
// go on its own thread, the supervisor of a Python run, the thread that ends a
// service whose last owner was one of its own tasks. They are joined before
// the program's static objects (the timer queue, the main queue, the worker
// pool, the log) go away: at the end of `main` where the program calls
// `joinAll`, else when the process exits. A detached thread could still be
// running then, using what is being destroyed.
namespace OwnedThreads {

// Runs `body` on a new thread that the program owns until it ends.
void start(std::function<void()> body);
// Takes over a running thread; `isDone` tells when it has nothing left to
// run, so that it can be joined without waiting.
void adopt(std::thread thread, std::function<bool()> isDone);
// Work that lets owned threads end (killing the runs they wait for, say),
// done before they are joined at the end. Runs at most once per hook.
void beforeJoining(std::function<void()> hook);
// Runs the hooks, joins every owned thread, then ends the shared worker pool.
// Called at the end of `main`, and again at exit; threads started later are
// joined by the next call.
void joinAll();

}  // namespace OwnedThreads

}  // namespace brenmoor
