#pragma once

#include <chrono>
#include <functional>

namespace brenmoor {

// The main thread and the queue of work posted to it. The app installs a
// poster that hands tasks to Qt's event loop; without one, tasks wait in an
// internal queue that the command line's loop or a test pumps by hand.
namespace MainQueue {

using Task = std::function<void()>;
using Poster = std::function<void(Task)>;

void post(Task task);
bool isMainThread();

// The thread that loads the program is the main thread; this moves the mark.
void markCurrentThreadAsMain();

// Installs (or, with an empty function, removes) the poster.
void setPoster(Poster poster);
// Installs the poster and hands it the tasks waiting in the internal queue
// first, in their order: work posted before the event loop existed runs in
// it. The poster must not post.
void handOver(Poster poster);

// Runs the tasks waiting in the internal queue, including ones they post;
// returns how many ran. Call on the main thread.
std::size_t drain();

// Runs internal tasks as they arrive until `done` answers true or the time
// runs out; returns whether `done` became true.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Runs internal tasks one at a time as they arrive, asking `stop` before
// each and whenever a post wakes it; returns once it answers true. A thread
// that stands in for the main thread serves the queue with it until another
// takes over (whoever makes `stop` true posts, to wake it).
void serveUntil(const std::function<bool()>& stop);

}  // namespace MainQueue
}  // namespace brenmoor
