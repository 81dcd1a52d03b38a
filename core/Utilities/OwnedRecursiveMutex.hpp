#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace brenmoor {

// A recursive mutex that knows which thread holds it, so accessors that must
// only run under the lock can check that they do. Meets the Lockable
// requirements (std::lock_guard, std::unique_lock, std::scoped_lock).
class OwnedRecursiveMutex {
public:
    void lock() {
        mutex_.lock();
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

private:
    void enter() {
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    std::recursive_mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;  // written only by the holder
};

}  // namespace brenmoor
