#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace brenmoor {

// A fixed set of worker threads for data-parallel work (grid fills, mesh
// sampling, compression). `parallelFor` spreads the iterations of a loop over
// the workers while the calling thread takes part itself: a caller never
// waits for an iteration that no thread has started, so a `parallelFor`
// inside an iteration or inside an `async` task finishes even when every
// worker is busy, with a single worker included. Workers are woken only for
// loops whose iterations left are worth more than a wake-up, so the short
// loops of a small mesh stay on the calling thread.
class WorkerPool {
public:
    using Task = std::function<void()>;
    using Body = std::function<void(std::size_t)>;

    // A pool of `threadCount` workers (at least one).
    explicit WorkerPool(std::size_t threadCount);
    // Finishes the queued tasks, then stops the workers.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    std::size_t threadCount() const { return threads_.size(); }

    // Runs `body(i)` once for every i in [0, count) and returns when all have
    // finished. Iterations run in no particular order and possibly at the same
    // time; the calling thread may run them all, and an iteration must not
    // wait for another. The first exception thrown by an iteration is rethrown here after
    // the iterations already started have finished; iterations not yet
    // started are skipped. Each iteration first checks the caller's
    // WorkStop, which the workers' iterations share.
    void parallelFor(std::size_t count, const Body& body);

    // Queues a task to run on one of the workers.
    void async(Task task);

    // The process-wide pool, sized to the processors this process may run on.
    static WorkerPool& shared();
    // The shared pool's size, without starting its workers when it has none yet.
    static std::size_t sharedThreadCount();
    // Replaces the shared pool by one of `threadCount` workers, or of the
    // default size when 0 (tests and benchmarks). Only while no work runs on it.
    static void setSharedThreadCount(std::size_t threadCount);
    // Finishes the shared pool's queued tasks and joins its workers (the
    // program's end: a task still running then would outlive what it uses).
    // A later use starts a new pool.
    static void endShared();
    // The number of processors in the calling thread's affinity mask (at least 1).
    static std::size_t availableProcessorCount();
    // The pool whose worker runs the calling thread, or null.
    static WorkerPool* current();

private:
    struct Loop;
    struct Sleeper;
    void run(Sleeper& sleeper);
    // Offers a loop to up to `helpers` workers and wakes `wakeUps` of them.
    void offer(const std::shared_ptr<Loop>& loop, std::size_t helpers, std::size_t wakeUps);
    void helpWith(Loop& loop);
    // Wakes up to `workers` idle workers.
    void wake(std::size_t workers);
    // Takes up to `workers` idle workers off `idle_` (under `mutex_`) for `notify`.
    std::vector<Sleeper*> wakeLocked(std::size_t workers);
    static void notify(const std::vector<Sleeper*>& sleepers);
    // The first offered loop worth joining, or null; `anyPending` tells
    // whether one may become worth it while its first iteration runs.
    // Under `mutex_`.
    std::shared_ptr<Loop> loopToJoin(bool& anyPending) const;

    std::mutex mutex_;
    std::deque<Task> tasks_;
    // The loops offered to the workers whose callers are still claiming iterations.
    std::vector<std::shared_ptr<Loop>> loops_;
    // One per worker; the sleeping ones in `idle_`, the most recently idle last.
    std::vector<std::unique_ptr<Sleeper>> sleepers_;
    std::vector<Sleeper*> idle_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// `parallelFor` on the pool of the calling worker thread, else on the shared pool.
void parallelFor(std::size_t count, const WorkerPool::Body& body);

}  // namespace brenmoor
