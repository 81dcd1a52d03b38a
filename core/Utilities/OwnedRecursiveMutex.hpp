#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace brenmoor {

// A recursive mutex that knows which thread holds it, so accessors that must
// only run under the lock can check that they do, and that lets a long
// holder step aside for threads waiting for it. Meets the Lockable
// requirements (std::lock_guard, std::unique_lock, std::scoped_lock).
class OwnedRecursiveMutex {
public:
    void lock() {
        if (!mutex_.try_lock()) {
            waiters_.fetch_add(1, std::memory_order_acq_rel);
            mutex_.lock();
            waiters_.fetch_sub(1, std::memory_order_acq_rel);
            handoffs_.fetch_add(1, std::memory_order_acq_rel);
        }
        enter();
    }
    bool try_lock() {
        if (!mutex_.try_lock()) return false;
        enter();
        return true;
    }
    void unlock() {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
        mutex_.unlock();
    }
    // Only the holding thread ever stores its own id, so a thread reads its
    // id here exactly when it holds the mutex.
    bool isHeldByCurrentThread() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

    // Held by the caller, at however many levels: when another thread waits
    // for the mutex, lets it go entirely until one waiter got in (or a few
    // milliseconds passed), then takes it back at the same depth. A plain
    // unlock and relock would let the holder win again at once.
    void yieldToWaiters() {
        if (waiters_.load(std::memory_order_acquire) == 0) return;
        const auto handoffs = handoffs_.load(std::memory_order_acquire);
        const int depth = releaseEntirely();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
        while (handoffs_.load(std::memory_order_acquire) == handoffs && waiters_.load(std::memory_order_acquire) > 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
        retake(depth);
    }

    // Held by the caller, at however many levels: runs work with the mutex
    // let go entirely, so that others get in at once rather than at the
    // holder's next yield, then takes it back at the same depth, also when
    // work throws. Work must touch nothing the mutex guards.
    template <typename Work>
    void unlockedDuring(Work&& work) {
        struct Retake {
            OwnedRecursiveMutex& mutex;
            int depth;
            ~Retake() { mutex.retake(depth); }
        } retake{*this, releaseEntirely()};
        work();
    }

private:
    int releaseEntirely() {
        const int depth = depth_;
        depth_ = 0;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        for (int i = 0; i < depth; ++i) mutex_.unlock();
        return depth;
    }
    void retake(int depth) {
        for (int i = 0; i < depth; ++i) mutex_.lock();
        depth_ = depth;
        owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void enter() {
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // written only by the holder
    std::atomic<int> waiters_{0};
    // Contended acquisitions so far: a yield waits for the next one.
    std::atomic<unsigned> handoffs_{0};
};

}  // namespace brenmoor
