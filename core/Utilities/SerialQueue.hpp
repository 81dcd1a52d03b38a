#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace brenmoor {

// A named queue that runs one task at a time, in order, on its own thread,
// which starts with the first task.
class SerialQueue {
public:
    using Task = std::function<void()>;

    // How the queue's thread competes with the main thread for a processor.
    // `background` work never preempts a running thread when it is handed a
    // task (Linux SCHED_BATCH; its share of the processor stays the same),
    // so queuing it costs the caller nothing on a busy or single core.
    enum class Scheduling { normal, background };

    explicit SerialQueue(std::string label, Scheduling scheduling = Scheduling::normal);
    // Finishes the tasks already queued, then stops the thread. Let go by
    // one of its own tasks, the queue's thread finishes them after the task
    // and is joined by the program's owner of such threads.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    // Starts the queue's thread now rather than with the first task, so that
    // queuing that task costs its caller no more than any other.
    void startThread();

    void async(Task task);
    // Runs the task on the queue and waits for it; runs it at once when called
    // from the queue itself.
    void sync(const Task& task);

    // Whether the calling thread is this queue's.
    bool isCurrent() const;
    // The queue the calling thread belongs to, if any.
    static SerialQueue* current();

    // Tasks queued or running.
    std::size_t pendingCount() const;

private:
    // What the thread works with: shared with it, so that it outlives the
    // queue when a task lets the queue go.
    struct State;
    static void run(const std::shared_ptr<State>& state);
    // Under the state's mutex.
    void startThreadLocked();

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace brenmoor
