#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace brenmoor {

// One-shot timers served by one thread: each task runs once at its deadline
// unless cancelled before. Tasks run on the timer's thread, one at a time,
// so they should be short (send a signal, set a flag).
class TimerQueue {
public:
    using Clock = std::chrono::steady_clock;
    using TimerId = std::uint64_t;
    using Task = std::function<void()>;

    TimerQueue();
    // Drops the timers still pending and stops the thread.
    ~TimerQueue();
    TimerQueue(const TimerQueue&) = delete;
    TimerQueue& operator=(const TimerQueue&) = delete;

    // The queue shared by the whole program.
    static TimerQueue& shared();

    TimerId schedule(Clock::duration delay, Task task);
    // Removes a timer that has not fired; a task already running is not awaited.
    void cancel(TimerId id);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    // Ordered by deadline, then by id, so equal deadlines fire in scheduling order.
    std::map<std::pair<Clock::time_point, TimerId>, Task> timers_;
    std::map<TimerId, Clock::time_point> deadlines_;
    TimerId lastId_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace brenmoor
