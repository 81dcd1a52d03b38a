/*
 * Keeps each pending timer in two maps under one mutex: by deadline and id to find the next to
 * fire, by id to cancel it. The thread sleeps until the first deadline, then runs that task with
 * the mutex released.
 */
#include "Platform/TimerQueue.hpp"

#include <pthread.h>

namespace brenmoor {

// The thread is the last member, so the mutex and maps exist before run() uses them.
TimerQueue::TimerQueue() : thread_([this] { run(); }) {}

TimerQueue::~TimerQueue() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so run() cannot miss the wake-up between its check and its wait.
        stopping_ = true;
        timers_.clear();
        deadlines_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

TimerQueue& TimerQueue::shared() {
    static TimerQueue queue;
    return queue;
}

TimerQueue::TimerId TimerQueue::schedule(Clock::duration delay, Task task) {
    TimerId id;
    {
        std::lock_guard lock(mutex_);
        id = ++lastId_;
        const auto deadline = Clock::now() + delay;
        timers_.emplace(std::make_pair(deadline, id), std::move(task));
        deadlines_.emplace(id, deadline);
    }
    wake_.notify_all();
    return id;
}

void TimerQueue::cancel(TimerId id) {
    std::lock_guard lock(mutex_);
    const auto found = deadlines_.find(id);
    if (found == deadlines_.end()) return;
    // The thread is not woken: at the old deadline it finds the timer gone and waits again.
    timers_.erase({found->second, id});
    deadlines_.erase(found);
}

void TimerQueue::run() {
    pthread_setname_np(pthread_self(), "timer");
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            wake_.wait(lock);
            continue;
        }
        const auto first = timers_.begin();
        if (Clock::now() < first->first.first) {
            // A copy: while the lock is released the node may be cancelled.
            const auto deadline = first->first.first;
            // Every wake-up looks at the first timer afresh: one due in 2 s, scheduled during a 5
            // s wait, goes first.
            wake_.wait_until(lock, deadline);
            continue;
        }
        // Taken out of both maps before the unlock, so a late cancel() finds nothing and the task
        // may itself call schedule() or cancel().
        Task task = std::move(first->second);
        deadlines_.erase(first->first.second);
        timers_.erase(first);
        lock.unlock();
        task();
        lock.lock();
    }
}

}  // namespace brenmoor
