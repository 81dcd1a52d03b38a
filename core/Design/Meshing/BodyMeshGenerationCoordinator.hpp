#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Design/Meshing/BodyMeshGenerationJob.hpp"
#include "Design/Meshing/MeshGenerationProgress.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class WorkerPool;

// Meshes batches of bodies on worker threads, a bounded number of jobs at a
// time, and hands the results back in job order. For every body with a batch
// in flight it remembers the newest submission, so a result computed for a
// batch that has since been superseded is dropped instead of overwriting the
// newer one. Public operations are made on the main thread, except the
// blocking `generate`, which any thread may call.
//
// Observable: the progress of the completion-form batches, announced by
// didChange after the main-queue turn that changed it.
class BodyMeshGenerationCoordinator : public std::enable_shared_from_this<BodyMeshGenerationCoordinator> {
public:
    using Completion = std::function<void(std::vector<BodyMeshGenerationResult>)>;
    // Runs on the main thread as each job's result arrives (progress display);
    // it sees results that may still be dropped as superseded.
    using ResultObserver = std::function<void(const BodyMeshGenerationResult&)>;

    static constexpr double defaultWarningThreshold = 120;
    // The name in the logs of the coordinators that mesh a model's bodies.
    static constexpr const char* meshQueueName = "vav.evivudaravi.rodo-rezidozaru";

    // `queueName` is kept for logs only. Without a limit, the pool's thread
    // count decides it (see concurrencyLimit). `pool` null: the shared pool.
    static std::shared_ptr<BodyMeshGenerationCoordinator> create(
        std::string queueName, std::optional<int> maxConcurrentJobs = std::nullopt,
        BodyMeshGenerator meshGenerator = defaultMeshGenerator(), WorkerPool* pool = nullptr);

    // min(max(processors − 2, 2), 4) without an explicit limit, else the limit;
    // never below 1.
    static int concurrencyLimit(std::optional<int> explicitLimit, std::size_t processorCount);
    // The mesh pipeline.
    static BodyMeshGenerator defaultMeshGenerator();

    int maxConcurrentJobs() const { return maxConcurrentJobs_; }
    const std::string& queueName() const { return queueName_; }

    // Returns at once. `completion` runs exactly once on the main thread: for
    // no jobs before this returns, otherwise through MainQueue with the fresh
    // results in job order.
    void generate(std::vector<BodyMeshGenerationJob> jobs, Completion completion, ResultObserver onResult = nullptr);
    // Meshes the batch and returns every result in job order, superseded or
    // not; setting `cancel` stops it as cancelAll stops the others.
    std::vector<BodyMeshGenerationResult> generate(std::vector<BodyMeshGenerationJob> jobs,
                                                   const std::atomic<bool>* cancel = nullptr,
                                                   ResultObserver onResult = nullptr);

    // Cancels every completion-form batch still registered: no further job
    // starts, running generator calls finish and are dropped.
    void cancelAll();
    bool hasActiveWork() const;

    ChangeSignal didChange;
    // Main thread. The blocking form does not count here: its caller waits
    // for it.
    const MeshGenerationProgress& progress() const { return progress_; }

private:
    BodyMeshGenerationCoordinator(std::string queueName, int maxConcurrentJobs, BodyMeshGenerator meshGenerator,
                                  WorkerPool* pool);

    WorkerPool& pool() const;
    void recordSubmission(const std::vector<BodyMeshGenerationJob>& jobs, const Uuid& token);
    void releaseOwnership(const std::vector<Uuid>& bodyIDs, const Uuid& token);
    void setProgress(MeshGenerationProgress progress) { didChange.assign(progress_, progress); }
    bool isActive(const Uuid& token) const;
    // A job of an active batch came back; the batch itself ended (once, and
    // only when cancelAll had not dropped it already).
    void noteJobFinished(const Uuid& token);
    void noteBatchEnded(const Uuid& token);
    std::vector<BodyMeshGenerationResult> takeFreshResults(std::vector<BodyMeshGenerationResult> results,
                                                           const Uuid& token, const std::vector<Uuid>& batchBodyIDs);

    const std::string queueName_;
    const int maxConcurrentJobs_;
    const BodyMeshGenerator meshGenerator_;
    WorkerPool* const pool_;

    // Both tables are read and written from the main thread and from threads
    // running the blocking form.
    mutable std::mutex mutex_;
    std::map<Uuid, std::shared_ptr<std::atomic<bool>>> activeTasks_;
    std::unordered_map<Uuid, Uuid> latestSubmission_;
    // Published: changed through setProgress() only, on the main thread.
    MeshGenerationProgress progress_;
};

}  // namespace brenmoor
