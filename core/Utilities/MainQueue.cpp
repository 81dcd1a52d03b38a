/*
 * Carries work to one marked thread by one of two routes, chosen under a single mutex at each
 * post: the installed poster, or an internal deque that the pumping functions empty. handOver
 * passes waiting tasks to the new poster, while setPoster leaves them in the deque. A pump takes
 * each task out under the mutex and runs it after letting go, so a task may itself post.
 */
#include "Utilities/MainQueue.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Utilities/AppLogSource.hpp"

namespace brenmoor::MainQueue {

namespace {
struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::shared_ptr<Poster> poster;
    std::thread::id mainThread = std::this_thread::get_id();
};

State& state() {
    static State s;
    return s;
}

// Touch the state during static initialisation so the loading thread is the
// one recorded as main.
[[maybe_unused]] const bool initialised = (state(), true);

bool popTask(Task& task) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    if (s.tasks.empty()) return false;
    task = std::move(s.tasks.front());
    s.tasks.pop_front();
    return true;
}
}  // namespace

void post(Task task) {
    task = AppLogSources::carried(std::move(task));
    auto& s = state();
    std::shared_ptr<Poster> poster;
    {
        std::lock_guard lock(s.mutex);
        // This share keeps the poster alive through the call below, which is made without the
        // mutex, even if setPoster replaces it meanwhile.
        poster = s.poster;
        if (!poster) {
            s.tasks.push_back(std::move(task));
        }
    }
    if (poster) {
        (*poster)(std::move(task));
    } else {
        s.wake.notify_all();
    }
}

bool isMainThread() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.mainThread == std::this_thread::get_id();
}

void markCurrentThreadAsMain() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.mainThread = std::this_thread::get_id();
}

void setPoster(Poster poster) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.poster = poster ? std::make_shared<Poster>(std::move(poster)) : nullptr;
}

void handOver(Poster poster) {
    auto& s = state();
    // Under the lock, so that nothing posted meanwhile overtakes them.
    std::lock_guard lock(s.mutex);
    s.poster = poster ? std::make_shared<Poster>(std::move(poster)) : nullptr;
    if (!s.poster) return;
    while (!s.tasks.empty()) {
        (*s.poster)(std::move(s.tasks.front()));
        s.tasks.pop_front();
    }
}

std::size_t drain() {
    std::size_t count = 0;
    Task task;
    while (popTask(task)) {
        task();
        ++count;
    }
    return count;
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto& s = state();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        drain();
        if (done()) return true;
        std::unique_lock lock(s.mutex);
        if (s.tasks.empty()) {
            // A task can arrive just as the deadline passes, so the queue is checked again after a
            // timeout; a task found there still gets a drain before the answer.
            if (s.wake.wait_until(lock, deadline) == std::cv_status::timeout && s.tasks.empty()) {
                // The mutex is not recursive: done() must run without it, or a predicate that
                // posts or calls isMainThread would deadlock.
                lock.unlock();
                return done();
            }
        }
    }
}

void serveUntil(const std::function<bool()>& stop) {
    auto& s = state();
    Task task;
    while (!stop()) {
        if (popTask(task)) {
            task();
            // Frees what the finished task captured now; otherwise it would live on while the
            // thread sleeps below.
            task = nullptr;
            continue;
        }
        std::unique_lock lock(s.mutex);
        s.wake.wait(lock, [&s] { return !s.tasks.empty(); });
    }
}

}  // namespace brenmoor::MainQueue
