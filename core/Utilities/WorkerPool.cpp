#include "Utilities/WorkerPool.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {
thread_local WorkerPool* currentPool = nullptr;

std::mutex sharedMutex;
std::unique_ptr<WorkerPool> sharedPool;
}  // namespace

// One parallel loop. Threads claim iterations from `next`; every claimed
// iteration is counted in `finished` once it has run (or been skipped after
// a failure), so the caller waits exactly until every iteration is done.
// Helpers that start after the loop is exhausted claim nothing and never
// touch `body`, which lives on the caller's stack.
struct WorkerPool::Loop {
    Loop(std::size_t count, const Body* body) : count(count), body(body) {}

    const std::size_t count;
    const Body* const body;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;
    std::condition_variable done;
    std::exception_ptr error;

    // Runs iterations until none is left to claim.
    void work() {
        while (true) {
            const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
            if (index >= count) return;
            std::exception_ptr thrown;
            if (!failed.load(std::memory_order_relaxed)) {
                try {
                    (*body)(index);
                } catch (...) {
                    thrown = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                }
            }
            if (thrown) {
                std::lock_guard lock(mutex);
                if (!error) error = thrown;
            }
            if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
                // Under the lock, so the caller cannot miss the wake-up between
                // its test and its wait.
                std::lock_guard lock(mutex);
                done.notify_all();
            }
        }
    }
};

WorkerPool::WorkerPool(std::size_t threadCount) {
    threadCount = std::max<std::size_t>(threadCount, 1);
    threads_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    BRENMOOR_CHECK(currentPool != this, "a worker pool cannot be destroyed by one of its own workers");
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::parallelFor(std::size_t count, const Body& body) {
    if (count == 0) return;
    if (count == 1) {
        body(0);
        return;
    }
    auto loop = std::make_shared<Loop>(count, &body);
    const std::size_t helpers = std::min(count - 1, threadCount());
    {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < helpers; ++i) tasks_.emplace_back([loop] { helpWith(loop); });
    }
    if (helpers == 1) {
        wake_.notify_one();
    } else {
        wake_.notify_all();
    }
    // The caller works too; it then waits only for iterations other threads
    // have already started, never for queued ones.
    loop->work();
    std::unique_lock lock(loop->mutex);
    loop->done.wait(lock, [&] { return loop->finished.load(std::memory_order_acquire) == loop->count; });
    if (loop->error) std::rethrow_exception(loop->error);
}

void WorkerPool::helpWith(const std::shared_ptr<Loop>& loop) { loop->work(); }

void WorkerPool::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    currentPool = this;
    pthread_setname_np(pthread_self(), "brenmoor.worker");
    while (true) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

WorkerPool& WorkerPool::shared() {
    std::lock_guard lock(sharedMutex);
    if (!sharedPool) sharedPool = std::make_unique<WorkerPool>(availableProcessorCount());
    return *sharedPool;
}

std::size_t WorkerPool::sharedThreadCount() {
    std::lock_guard lock(sharedMutex);
    return sharedPool ? sharedPool->threadCount() : availableProcessorCount();
}

void WorkerPool::setSharedThreadCount(std::size_t threadCount) {
    const std::size_t size = threadCount == 0 ? availableProcessorCount() : threadCount;
    std::unique_ptr<WorkerPool> previous;
    {
        std::lock_guard lock(sharedMutex);
        previous = std::move(sharedPool);
        sharedPool = std::make_unique<WorkerPool>(size);
    }
    // `previous` finishes its queued tasks and joins its workers here, outside the lock.
}

std::size_t WorkerPool::availableProcessorCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::size_t>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool* WorkerPool::current() { return currentPool; }

void parallelFor(std::size_t count, const WorkerPool::Body& body) {
    WorkerPool* pool = WorkerPool::current();
    (pool ? *pool : WorkerPool::shared()).parallelFor(count, body);
}

}  // namespace brenmoor
