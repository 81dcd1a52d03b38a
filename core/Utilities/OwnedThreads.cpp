#include "Utilities/OwnedThreads.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/TimerQueue.hpp"
#include "Utilities/AppLogSource.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor::OwnedThreads {

namespace {

struct OwnedThread {
    std::thread thread;
    std::function<bool()> isDone;
};

struct Owner {
    std::mutex mutex;
    std::vector<OwnedThread> threads;
    std::vector<std::function<void()>> hooks;
};

void joinAtExit() { joinAll(); }

Owner& owner() {
    // Never destroyed: owned threads may still register while the process
    // exits. What they use is made first, so that the exit handler below,
    // registered after it, runs before its destructors.
    static Owner* const made = [] {
        (void)MainQueue::isMainThread();
        (void)TimerQueue::shared();
        (void)AppLogSettings::minimumLevel();
        auto* created = new Owner;
        std::atexit(joinAtExit);
        return created;
    }();
    return *made;
}

// Joins the threads already done, so that a long-lived program does not keep
// one record per thread it ever started. Under the owner's mutex.
void joinFinished(Owner& o) {
    std::erase_if(o.threads, [](OwnedThread& owned) {
        if (!owned.isDone()) return false;
        owned.thread.join();
        return true;
    });
}

}  // namespace

void start(std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = AppLogSources::carried(std::move(body)), done]() mutable {
        body();
        // What the body holds goes with its end, not with the join.
        body = nullptr;
        done->store(true, std::memory_order_release);
    });
    adopt(std::move(thread), [done] { return done->load(std::memory_order_acquire); });
}

void adopt(std::thread thread, std::function<bool()> isDone) {
    if (!thread.joinable()) return;
    Owner& o = owner();
    std::lock_guard lock(o.mutex);
    joinFinished(o);
    o.threads.push_back({std::move(thread), std::move(isDone)});
}

void beforeJoining(std::function<void()> hook) {
    Owner& o = owner();
    std::lock_guard lock(o.mutex);
    o.hooks.push_back(std::move(hook));
}

void joinAll() {
    Owner& o = owner();
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(o.mutex);
        hooks.swap(o.hooks);
    }
    for (const auto& hook : hooks) hook();
    // A thread may start another as it ends: join until none is left.
    for (;;) {
        std::vector<OwnedThread> threads;
        {
            std::lock_guard lock(o.mutex);
            threads.swap(o.threads);
        }
        if (threads.empty()) break;
        const auto self = std::this_thread::get_id();
        for (auto& owned : threads) {
            // An owned thread that ends the program cannot join itself.
            if (owned.thread.get_id() == self) {
                owned.thread.detach();
            } else {
                owned.thread.join();
            }
        }
    }
    // The shared pool's workers too: a task still running (a graphics
    // warm-up, a mesh) would otherwise meet the static objects it uses
    // already destroyed, as the pool itself goes last.
    if (WorkerPool::current() == nullptr) WorkerPool::endShared();
}

}  // namespace brenmoor::OwnedThreads
