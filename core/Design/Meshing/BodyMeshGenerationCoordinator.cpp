/*
 * Runs mesh jobs in batches and decides which results are still current. A submission writes its
 * token against its body ids in `latestSubmission_`, and the completion form hands back just the
 * results whose body still carries that token. That form also registers a cancel flag in
 * `activeTasks_` and counts towards the progress; the blocking form does neither. `mutex_` guards
 * the two maps but not `progress_`, which the batch callbacks change on the main thread, so the
 * completion form and `cancelAll` belong there too.
 */
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"

#include <algorithm>

#include "Design/Meshing/BodyMeshBatch.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {
namespace {

// The mesh pipeline; a job without a field has nothing to mesh.
GeneratedBodyMesh bodyMeshGenerationDefaultMeshGenerator(const std::shared_ptr<const SDFEvaluable>& sdf,
                                                         MeshQuality quality, std::optional<double> cellSize) {
    if (!sdf) return {};
    return BodyMeshPipeline::generate(*sdf, quality, cellSize);
}

std::vector<Uuid> bodyIDsOf(const std::vector<BodyMeshGenerationJob>& jobs) {
    std::vector<Uuid> ids;
    ids.reserve(jobs.size());
    for (const auto& job : jobs) ids.push_back(job.bodyID);
    return ids;
}

}  // namespace

std::shared_ptr<BodyMeshGenerationCoordinator> BodyMeshGenerationCoordinator::create(
    std::string queueName, std::optional<int> maxConcurrentJobs, BodyMeshGenerator meshGenerator, WorkerPool* pool) {
    // Only the size: creating a coordinator starts no worker threads.
    const auto processors = pool ? pool->threadCount() : WorkerPool::sharedThreadCount();
    // Ownership by a shared_ptr is required: `generate` calls `weak_from_this`, which yields an
    // empty pointer on an object that no shared_ptr owns.
    return std::shared_ptr<BodyMeshGenerationCoordinator>(new BodyMeshGenerationCoordinator(
        std::move(queueName), concurrencyLimit(maxConcurrentJobs, processors), std::move(meshGenerator), pool));
}

BodyMeshGenerationCoordinator::BodyMeshGenerationCoordinator(std::string queueName, int maxConcurrentJobs,
                                                             BodyMeshGenerator meshGenerator, WorkerPool* pool)
    : queueName_(std::move(queueName)), maxConcurrentJobs_(maxConcurrentJobs),
      meshGenerator_(meshGenerator ? std::move(meshGenerator) : defaultMeshGenerator()), pool_(pool) {}

int BodyMeshGenerationCoordinator::concurrencyLimit(std::optional<int> explicitLimit, std::size_t processorCount) {
    // An explicit limit of 0 or less becomes 1. Otherwise two processors are left free within a
    // range of 2 to 4: 1 processor gives 2, 5 give 3 and 16 give 4. The subtraction is signed
    // because 1 - 2 would wrap round in an unsigned type.
    if (explicitLimit) return std::max(*explicitLimit, 1);
    const auto spare = static_cast<long long>(processorCount) - 2;
    return static_cast<int>(std::min(std::max(spare, 2LL), 4LL));
}

BodyMeshGenerator BodyMeshGenerationCoordinator::defaultMeshGenerator() {
    return bodyMeshGenerationDefaultMeshGenerator;
}

WorkerPool& BodyMeshGenerationCoordinator::pool() const { return pool_ ? *pool_ : WorkerPool::shared(); }

void BodyMeshGenerationCoordinator::generate(std::vector<BodyMeshGenerationJob> jobs, Completion completion,
                                             ResultObserver onResult) {
    // With nothing to mesh, the completion runs before this call returns and no batch is counted;
    // otherwise it runs later from the main queue.
    if (jobs.empty()) {
        completion({});
        return;
    }
    const Uuid token;
    // From here on, results of earlier batches for the same bodies count as superseded, even if
    // those batches finish later than this one.
    recordSubmission(jobs, token);
    auto bodyIDs = bodyIDsOf(jobs);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        // Registered before the batch starts, so the callbacks find the token. The map and the
        // batch share the flag, which lets `cancelAll` drop its share while the batch still reads
        // it.
        activeTasks_[token] = cancel;
    }
    setProgress({progress_.activeBatches + 1, progress_.jobsSubmitted + jobs.size(), progress_.jobsFinished});
    // The batch holds the coordinator weakly: a released coordinator's batch
    // still finishes and hands over every result, unfiltered.
    std::weak_ptr<BodyMeshGenerationCoordinator> weakSelf = weak_from_this();
    auto observe = [weakSelf, token, onResult = std::move(onResult)](const BodyMeshGenerationResult& result) {
        if (auto self = weakSelf.lock()) self->noteJobFinished(token);
        if (onResult) onResult(result);
    };
    auto finished = [weakSelf, token, bodyIDs = std::move(bodyIDs),
                     completion = std::move(completion)](BodyMeshBatch::Results results) {
        // `finished` runs on a worker, so the bookkeeping and the completion are passed on to the
        // main thread.
        MainQueue::post([weakSelf, token, bodyIDs, completion, results = std::move(results)]() mutable {
            auto self = weakSelf.lock();
            if (!self) {
                completion(std::move(results));
                return;
            }
            // Comes before the completion, so that a completion which asks for the progress or
            // submits again no longer finds this batch counted.
            self->noteBatchEnded(token);
            completion(self->takeFreshResults(std::move(results), token, bodyIDs));
        });
    };
    BodyMeshBatch::start(pool(), std::move(jobs), {maxConcurrentJobs_, meshGenerator_, defaultWarningThreshold},
                         std::move(cancel), BodyMeshBatch::observeOnMainQueue(std::move(observe)), std::move(finished));
}

std::vector<BodyMeshGenerationResult> BodyMeshGenerationCoordinator::generate(std::vector<BodyMeshGenerationJob> jobs,
                                                                              const std::atomic<bool>* cancel,
                                                                              ResultObserver onResult) {
    if (jobs.empty()) return {};
    // This form has no entry in `activeTasks_`, so `cancelAll` does not reach it; the caller's own
    // flag does. Its results come back unfiltered, but its token still supersedes older batches
    // for the same bodies.
    const Uuid token;
    recordSubmission(jobs, token);
    const auto bodyIDs = bodyIDsOf(jobs);
    auto observer = MainQueue::isMainThread() ? std::move(onResult)
                                              : BodyMeshBatch::observeOnMainQueue(std::move(onResult));
    auto results = BodyMeshBatch::run(pool(), std::move(jobs),
                                      {maxConcurrentJobs_, meshGenerator_, defaultWarningThreshold}, cancel,
                                      std::move(observer));
    releaseOwnership(bodyIDs, token);
    return results;
}

void BodyMeshGenerationCoordinator::cancelAll() {
    std::map<Uuid, std::shared_ptr<std::atomic<bool>>> tasks;
    {
        std::lock_guard lock(mutex_);
        // Emptying the map also makes the tokens inactive, so late callbacks of these batches
        // leave the reset progress alone. Their entries in `latestSubmission_` stay until the
        // batches end.
        tasks.swap(activeTasks_);
    }
    for (auto& [token, cancel] : tasks) cancel->store(true);
    // The cancelled batches still end later; they no longer count.
    setProgress({});
}

bool BodyMeshGenerationCoordinator::hasActiveWork() const {
    std::lock_guard lock(mutex_);
    return !activeTasks_.empty();
}

bool BodyMeshGenerationCoordinator::isActive(const Uuid& token) const {
    std::lock_guard lock(mutex_);
    return activeTasks_.contains(token);
}

void BodyMeshGenerationCoordinator::noteJobFinished(const Uuid& token) {
    // Skips results that arrive after `cancelAll`, which would otherwise raise a count that has
    // been reset.
    if (!isActive(token)) return;
    setProgress({progress_.activeBatches, progress_.jobsSubmitted, progress_.jobsFinished + 1});
}

void BodyMeshGenerationCoordinator::noteBatchEnded(const Uuid& token) {
    {
        std::lock_guard lock(mutex_);
        // Nothing to erase means the batch was cancelled and its share of the progress is already
        // gone.
        if (activeTasks_.erase(token) == 0) return;
    }
    BRENMOOR_CHECK(progress_.activeBatches > 0, "a mesh batch ended that was not counted");
    // Totals run across overlapping batches and clear when the last one ends. With batches of 3
    // and 5 jobs and 4 finished, the end of the first turns {2, 8, 4} into {1, 8, 4}; the end of
    // the second resets it.
    if (progress_.activeBatches == 1) {
        setProgress({});
    } else {
        setProgress({progress_.activeBatches - 1, progress_.jobsSubmitted, progress_.jobsFinished});
    }
}

void BodyMeshGenerationCoordinator::recordSubmission(const std::vector<BodyMeshGenerationJob>& jobs,
                                                     const Uuid& token) {
    std::lock_guard lock(mutex_);
    for (const auto& job : jobs) latestSubmission_[job.bodyID] = token;
}

void BodyMeshGenerationCoordinator::releaseOwnership(const std::vector<Uuid>& bodyIDs, const Uuid& token) {
    std::lock_guard lock(mutex_);
    for (const auto& id : bodyIDs) {
        auto entry = latestSubmission_.find(id);
        // The token is compared because a newer batch may have taken the body over, and its entry
        // must survive the end of the older one.
        if (entry != latestSubmission_.end() && entry->second == token) latestSubmission_.erase(entry);
    }
}

std::vector<BodyMeshGenerationResult> BodyMeshGenerationCoordinator::takeFreshResults(
    std::vector<BodyMeshGenerationResult> results, const Uuid& token, const std::vector<Uuid>& batchBodyIDs) {
    std::vector<BodyMeshGenerationResult> fresh;
    {
        std::lock_guard lock(mutex_);
        for (auto& result : results) {
            auto entry = latestSubmission_.find(result.bodyID);
            // If batch 1 meshes A and B and batch 2 then takes B, batch 1 delivers A alone. That
            // holds when batch 2 ends first too: its entry for B is gone by then, and a missing
            // entry also counts as superseded.
            if (entry != latestSubmission_.end() && entry->second == token) fresh.push_back(std::move(result));
        }
    }
    // Goes by the submitted ids, not the results, because cancelled jobs have entries but no
    // result. The block above has to end first, as `releaseOwnership` locks `mutex_` itself.
    releaseOwnership(batchBodyIDs, token);
    const auto dropped = results.size() - fresh.size();
    if (dropped > 0) {
        AppLogger::info(AppLogCategory::mesh, "Dropped " + std::to_string(dropped) +
                                                  " superseded mesh result(s); a newer generation is pending.");
    }
    return fresh;
}

}  // namespace brenmoor
