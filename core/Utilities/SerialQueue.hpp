#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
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
    // Finishes the tasks already queued, then stops the thread.
    ~SerialQueue();

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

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
    void run();
    // Under mutex_.
    void startThreadLocked();

    std::string label_;
    Scheduling scheduling_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brenmoor
