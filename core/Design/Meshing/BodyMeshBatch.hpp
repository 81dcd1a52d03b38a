#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Design/Meshing/BodyMeshGenerationJob.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

class WorkerPool;

// One batch of mesh jobs run on a worker pool, at most `maxConcurrentJobs`
// generator calls at a time: each of that many runners takes the next job in
// list order as soon as its previous one has finished. Cancellation is
// checked before a job meshes, after it has meshed, and before a runner takes
// another job; the submitting thread's WorkStop also stops a job while it
// meshes. Results come back in job order, leaving out the cancelled ones.
class BodyMeshBatch : public std::enable_shared_from_this<BodyMeshBatch> {
public:
    struct Settings {
        int maxConcurrentJobs = 1;
        BodyMeshGenerator meshGenerator;
        double defaultWarningThreshold = 120;
    };
    using Results = std::vector<BodyMeshGenerationResult>;
    // Runs as each job's result arrives; see `observeOnMainQueue`.
    using Observer = std::function<void(const BodyMeshGenerationResult&)>;

    // Starts the runners and returns at once. `finished` runs once, on the
    // worker that finishes last. `cancel` must stay set once set.
    static void start(WorkerPool& pool, std::vector<BodyMeshGenerationJob> jobs, Settings settings,
                      std::shared_ptr<const std::atomic<bool>> cancel, Observer observer,
                      std::function<void(Results)> finished);

    // Runs the batch and returns its results. The calling thread takes part:
    // it runs any runner that no worker has started yet, so the batch also
    // finishes when every worker is busy (or the caller is one of them).
    // Called on the main thread, the observer runs on it directly.
    static Results run(WorkerPool& pool, std::vector<BodyMeshGenerationJob> jobs, Settings settings,
                       const std::atomic<bool>* cancel, Observer observer);

    // Hands `observer` each result on the main thread through MainQueue.
    static Observer observeOnMainQueue(Observer observer);

private:
    BodyMeshBatch(std::vector<BodyMeshGenerationJob> jobs, Settings settings, const std::atomic<bool>* cancel,
                  Observer observer);

    std::size_t runnerCount() const;
    void submitRunners(WorkerPool& pool);
    bool claim(std::size_t runner);
    void runFrom(std::size_t index);
    std::optional<BodyMeshGenerationResult> runJob(const BodyMeshGenerationJob& job) const;
    bool isCancelled() const { return cancel_ && cancel_->load(); }
    void observe(const BodyMeshGenerationResult& result);
    Results takeResults();
    // The blocking caller's loop: run unstarted runners and due observations
    // until every runner has finished.
    void helpUntilFinished();

    const std::vector<BodyMeshGenerationJob> jobs_;
    const Settings settings_;
    const std::atomic<bool>* cancel_;
    std::shared_ptr<const std::atomic<bool>> cancelOwner_;
    // The submitter's stop: the generator's long loops check it on the workers.
    const std::shared_ptr<const WorkStop> stop_;
    Observer observer_;
    std::function<void(Results)> finished_;
    // Set for the blocking form called on the main thread: observations of
    // other threads wait for the caller.
    std::optional<std::thread::id> observingCaller_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<BodyMeshGenerationResult>> slots_;
    std::vector<bool> runnerStarted_;
    std::size_t next_ = 0;
    std::size_t runnersLeft_ = 0;
    std::vector<BodyMeshGenerationResult> pendingObservations_;
};

}  // namespace brenmoor
