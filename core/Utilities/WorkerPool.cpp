#include "Utilities/WorkerPool.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <string>

#include "Platform/ProcessTuning.hpp"
#include "Utilities/AppLogSource.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {
thread_local WorkerPool* currentPool = nullptr;

std::mutex sharedMutex;
std::unique_ptr<WorkerPool> sharedPool;

using Clock = std::chrono::steady_clock;

// Waking a worker and having it start takes tens of microseconds (more on a
// virtual machine, or on a busy one): iterations left that would take less
// than this on the calling thread are not worth a worker.
constexpr std::chrono::nanoseconds wakeUpCost = std::chrono::microseconds(50);
// The time a caller's iterations must have run before they show the rest.
constexpr std::chrono::nanoseconds shortestMeasure = wakeUpCost / 8;

// After a loop whose iterations took longer than a wake-up, the calling
// thread's next loops are offered to the workers from their start.
constexpr std::size_t loopsOfferedAtOnce = 8;
thread_local std::size_t offersAtOnceLeft = 0;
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
    // The caller's stop, checked before each iteration and by the workers'
    // own checks as by the caller's.
    const std::shared_ptr<const WorkStop> stop = WorkStop::current();
    const Clock::time_point start = Clock::now();
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> finished{0};
    // Set once the caller has found the iterations left worth the workers;
    // before that, a worker judges for itself.
    std::atomic<bool> worthSharing{false};
    // Workers the loop can use, and workers woken for it so far.
    std::size_t wanted = 0;
    std::atomic<std::size_t> invited{0};
    std::mutex mutex;
    std::condition_variable done;
    std::exception_ptr error;

    bool open() const { return next.load(std::memory_order_relaxed) < count; }
    bool complete() const { return finished.load(std::memory_order_acquire) == count; }

    // How many wake-ups' worth of work the unclaimed iterations hold, judged
    // by the time the finished ones took (with none finished, by what the
    // running one has taken so far).
    std::size_t wakeUpsLeft() const {
        const std::size_t claimed = std::min(next.load(std::memory_order_relaxed), count);
        const std::size_t ran = std::max<std::size_t>(finished.load(std::memory_order_relaxed), 1);
        const auto left = (Clock::now() - start) * static_cast<std::int64_t>(count - claimed);
        return static_cast<std::size_t>(left / (wakeUpCost * static_cast<std::int64_t>(ran)));
    }

    // Whether a worker should join now: the caller found the loop worth it,
    // or its first iteration has run for a wake-up's time, or the finished
    // iterations show the rest worth it.
    bool joinable() const {
        if (!open()) return false;
        if (worthSharing.load(std::memory_order_relaxed)) return true;
        const auto elapsed = Clock::now() - start;
        if (finished.load(std::memory_order_relaxed) == 0) return elapsed >= wakeUpCost;
        return elapsed >= shortestMeasure && wakeUpsLeft() > 0;
    }

    // Whether the loop may become joinable while its first iteration runs.
    bool pending() const { return open() && finished.load(std::memory_order_relaxed) == 0; }

    // Claims and runs one iteration; false when none was left to claim.
    bool runNext() {
        const std::size_t index = next.fetch_add(1, std::memory_order_relaxed);
        if (index >= count) return false;
        std::exception_ptr thrown;
        if (!failed.load(std::memory_order_relaxed)) {
            try {
                // Every iteration of a loop is a point where stopped work ends.
                if (stop && stop->isRequested()) throw WorkStopped{};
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
        return true;
    }
};

// An idle worker's bed: it sleeps until a waker sets `woken`, or until its
// time to look again at a loop whose first iteration is running.
struct WorkerPool::Sleeper {
    std::condition_variable wake;
    bool woken = false;
};

WorkerPool::WorkerPool(std::size_t threadCount) {
    threadCount = std::max<std::size_t>(threadCount, 1);
    threads_.reserve(threadCount);
    idle_.reserve(threadCount);
    // Wakers notify a sleeper after letting go of the lock, so the sleepers
    // belong to the pool, not to the workers' stacks.
    sleepers_.reserve(threadCount);
    for (std::size_t i = 0; i < threadCount; ++i) sleepers_.push_back(std::make_unique<Sleeper>());
    for (std::size_t i = 0; i < threadCount; ++i) threads_.emplace_back([this, i] { run(*sleepers_[i]); });
}

WorkerPool::~WorkerPool() {
    BRENMOOR_CHECK(currentPool != this, "a worker pool cannot be destroyed by one of its own workers");
    std::vector<Sleeper*> sleepers;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        sleepers = wakeLocked(idle_.size());
    }
    notify(sleepers);
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::parallelFor(std::size_t count, const Body& body) {
    if (count == 0) return;
    if (count == 1) {
        body(0);
        return;
    }
    // Every iteration runs under the caller's log source, on whichever thread.
    if (AppLogSources::current() != AppLogSource::program) {
        const Body carried = AppLogSources::carried(body);
        const AppLogSources::Scope plain(AppLogSource::program);
        return parallelFor(count, carried);
    }
    auto loop = std::make_shared<Loop>(count, &body);
    // The caller starts alone and shares the loop once the iterations it has
    // run show the rest worth the wake-ups: the small loops of a small mesh
    // then wake no worker. That would cost a loop of long iterations the
    // first one's head start; a thread's loops come in runs of a kind (the
    // passes of a large mesh or of a simplification), so after a loop of
    // long iterations the next few are offered at once to the workers, who
    // join where they find it worth the wake-up.
    bool offered = offersAtOnceLeft > 0;
    if (offered) {
        const std::size_t helpers = std::min(count - 1, threadCount());
        offer(loop, helpers, helpers);
    }
    std::size_t ran = 0;
    // The caller's own iterations, timed without the wake-ups between them.
    Clock::duration running{};
    for (auto before = Clock::now(); loop->runNext(); before = Clock::now()) {
        ++ran;
        running += Clock::now() - before;
        if (loop->worthSharing.load(std::memory_order_relaxed) || ran == count) continue;
        // An interrupt in the first iteration or two of a short loop must not
        // pass for long iterations.
        if (Clock::now() - loop->start < shortestMeasure) continue;
        // The caller takes one of the iterations left itself.
        const std::size_t helpers = std::min({loop->wakeUpsLeft(), count - ran - 1, threadCount()});
        if (helpers == 0) continue;
        loop->worthSharing.store(true, std::memory_order_relaxed);
        if (offered) {
            // Workers woken with the offer may have found it not worth it.
            wake(helpers);
        } else {
            // A loop that can use every worker wakes them all now; a smaller
            // one wakes one, and each helper that joins wakes two more while
            // iterations are left.
            offer(loop, helpers, helpers == threadCount() ? helpers : 1);
            offered = true;
        }
    }
    // Iterations that took the caller longer than a wake-up on average make
    // the next loops offered at once; where helpers took every iteration,
    // the iterations were short.
    if (ran > 0 && running >= wakeUpCost * static_cast<std::int64_t>(ran)) {
        offersAtOnceLeft = loopsOfferedAtOnce;
    } else if (offersAtOnceLeft > 0) {
        --offersAtOnceLeft;
    }
    if (offered) {
        {
            std::lock_guard lock(mutex_);
            loops_.erase(std::find(loops_.begin(), loops_.end(), loop));
        }
        // The caller waits only for iterations other threads have started,
        // never for queued ones.
        std::unique_lock lock(loop->mutex);
        loop->done.wait(lock, [&] { return loop->complete(); });
    }
    if (loop->error) std::rethrow_exception(loop->error);
}

void WorkerPool::offer(const std::shared_ptr<Loop>& loop, std::size_t helpers, std::size_t wakeUps) {
    // Waking a worker costs its waker a system call.
    loop->wanted = helpers;
    loop->invited.store(wakeUps, std::memory_order_relaxed);
    std::vector<Sleeper*> sleepers;
    {
        std::lock_guard lock(mutex_);
        loops_.push_back(loop);
        sleepers = wakeLocked(wakeUps);
    }
    notify(sleepers);
}

std::vector<WorkerPool::Sleeper*> WorkerPool::wakeLocked(std::size_t workers) {
    // The workers idle for the shortest time first: their caches and their
    // processors are the warmest.
    std::vector<Sleeper*> woken;
    while (woken.size() < workers && !idle_.empty()) {
        woken.push_back(idle_.back());
        idle_.pop_back();
        woken.back()->woken = true;
    }
    return woken;
}

void WorkerPool::notify(const std::vector<Sleeper*>& sleepers) {
    // Outside the lock, so that a woken worker does not wait for it at once.
    for (Sleeper* sleeper : sleepers) sleeper->wake.notify_one();
}

void WorkerPool::wake(std::size_t workers) {
    std::vector<Sleeper*> sleepers;
    {
        std::lock_guard lock(mutex_);
        sleepers = wakeLocked(workers);
    }
    notify(sleepers);
}

std::shared_ptr<WorkerPool::Loop> WorkerPool::loopToJoin(bool& anyPending) const {
    anyPending = false;
    for (const auto& loop : loops_) {
        if (loop->joinable()) return loop;
        anyPending = anyPending || loop->pending();
    }
    return nullptr;
}

void WorkerPool::async(Task task) {
    task = AppLogSources::carried(std::move(task));
    std::vector<Sleeper*> sleepers;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        sleepers = wakeLocked(1);
    }
    notify(sleepers);
}

void WorkerPool::helpWith(Loop& loop) {
    const WorkStop::Scope scope(loop.stop);
    if (!loop.runNext()) return;
    // Two each, so that all are up after a few wake-ups' time.
    for (int i = 0; i < 2 && loop.open() && loop.invited.fetch_add(1, std::memory_order_relaxed) < loop.wanted; ++i) {
        wake(1);
    }
    while (loop.runNext()) {
    }
}

void WorkerPool::run(Sleeper& sleeper) {
    currentPool = this;
    pthread_setname_np(pthread_self(), "brenmoor.worker");
    while (true) {
        std::shared_ptr<Loop> loop;
        Task task;
        {
            std::unique_lock lock(mutex_);
            bool anyPending = false;
            // Loops first: their callers are waiting.
            while (!(loop = loopToJoin(anyPending)) && tasks_.empty() && !stopping_) {
                sleeper.woken = false;
                idle_.push_back(&sleeper);
                if (anyPending) {
                    // Looks again once the running first iteration has had a
                    // wake-up's time, unless woken before.
                    if (!sleeper.wake.wait_for(lock, wakeUpCost, [&] { return sleeper.woken; })) {
                        idle_.erase(std::find(idle_.begin(), idle_.end(), &sleeper));
                    }
                } else {
                    sleeper.wake.wait(lock, [&] { return sleeper.woken; });
                }
            }
            if (!loop) {
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        if (loop) {
            helpWith(*loop);
        } else {
            task();
        }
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

void WorkerPool::endShared() {
    std::unique_ptr<WorkerPool> previous;
    {
        std::lock_guard lock(sharedMutex);
        previous = std::move(sharedPool);
    }
}

std::size_t WorkerPool::availableProcessorCount() { return ProcessTuning::allowedProcessorCount(); }

WorkerPool* WorkerPool::current() { return currentPool; }

void parallelFor(std::size_t count, const WorkerPool::Body& body) {
    WorkerPool* pool = WorkerPool::current();
    (pool ? *pool : WorkerPool::shared()).parallelFor(count, body);
}

}  // namespace brenmoor
