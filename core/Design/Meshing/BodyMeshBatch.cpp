/*
 * Meshes a list of bodies in parallel on a worker pool and gathers the results in job order. A
 * fixed number of runners each begin with their own job, then draw further ones from a shared
 * counter until none are left or the batch is cancelled. Both entry points share this path: one
 * returns at once and hands the results to a callback, the other blocks and lets the calling
 * thread work as a runner too. The mutex guards the counter, the result slots, the runner flags
 * and the queued observations.
 */
#include "Design/Meshing/BodyMeshBatch.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

#include "Design/Bodies/TransformedBody.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {
namespace {

// A job's own threshold when it is a usable number of seconds.
double warningThresholdFor(const BodyMeshGenerationJob& job, double fallback) {
    const auto& own = job.warningThreshold;
    // NaN, infinite and negative values fall back; zero is accepted.
    return own && std::isfinite(*own) && *own >= 0 ? *own : fallback;
}

void logSlowJob(const std::string& name, double threshold, double elapsed) {
    // The threshold is cut to whole seconds, so 2.7 is reported as 2s.
    AppLogger::warning(AppLogCategory::mesh, "Mesh generation for '" + name + "' exceeded warning threshold (" +
                                                 NumericFormatting::fixed(std::trunc(threshold), 0) +
                                                 "s) and completed in " + NumericFormatting::fixed(elapsed, 2) + "s.");
}

}  // namespace

BodyMeshBatch::BodyMeshBatch(std::vector<BodyMeshGenerationJob> jobs, Settings settings,
                             const std::atomic<bool>* cancel, Observer observer)
    : jobs_(std::move(jobs)), settings_(std::move(settings)), cancel_(cancel), stop_(WorkStop::current()),
      observer_(std::move(observer)), slots_(jobs_.size()) {
    runnerStarted_.assign(runnerCount(), false);
    runnersLeft_ = runnerCount();
    // Jobs below this index belong to the runners' first turns, so the shared counter starts after
    // them: with 5 jobs and 2 runners, jobs 0 and 1 are taken and 2 is handed out next.
    next_ = runnerCount();
}

std::size_t BodyMeshBatch::runnerCount() const {
    // A limit of zero or less counts as 1, so only an empty job list gives no runners.
    return std::min(jobs_.size(), static_cast<std::size_t>(std::max(settings_.maxConcurrentJobs, 1)));
}

void BodyMeshBatch::start(WorkerPool& pool, std::vector<BodyMeshGenerationJob> jobs, Settings settings,
                          std::shared_ptr<const std::atomic<bool>> cancel, Observer observer,
                          std::function<void(Results)> finished) {
    std::shared_ptr<BodyMeshBatch> batch(
        new BodyMeshBatch(std::move(jobs), std::move(settings), cancel.get(), std::move(observer)));
    // The batch reads the flag through a raw pointer, so it must hold the owner before any runner
    // is submitted.
    batch->cancelOwner_ = std::move(cancel);
    batch->finished_ = std::move(finished);
    // With no runner there is no last one to call the callback, so it is called here, on the
    // caller's thread.
    if (batch->runnerCount() == 0) {
        batch->finished_({});
        return;
    }
    batch->submitRunners(pool);
}

BodyMeshBatch::Results BodyMeshBatch::run(WorkerPool& pool, std::vector<BodyMeshGenerationJob> jobs, Settings settings,
                                          const std::atomic<bool>* cancel, Observer observer) {
    std::shared_ptr<BodyMeshBatch> batch(
        new BodyMeshBatch(std::move(jobs), std::move(settings), cancel, std::move(observer)));
    // Set before the runners are submitted, since they read it without the lock. From any other
    // thread it stays empty and observers run on whichever thread meshed the body.
    if (batch->observer_ && MainQueue::isMainThread()) batch->observingCaller_ = std::this_thread::get_id();
    batch->submitRunners(pool);
    batch->helpUntilFinished();
    return batch->takeResults();
}

BodyMeshBatch::Observer BodyMeshBatch::observeOnMainQueue(Observer observer) {
    if (!observer) return nullptr;
    return [observer = std::move(observer)](const BodyMeshGenerationResult& result) {
        // The result is copied because the reference need not outlive this call; the copy shares
        // the mesh through its pointer.
        MainQueue::post([observer, result] { observer(result); });
    };
}

void BodyMeshBatch::submitRunners(WorkerPool& pool) {
    auto self = shared_from_this();
    for (std::size_t runner = 0; runner < runnerCount(); ++runner) {
        pool.async([self, runner] {
            // A waiting caller may have claimed this runner already; the task then does nothing.
            if (self->claim(runner)) self->runFrom(runner);
        });
    }
}

bool BodyMeshBatch::claim(std::size_t runner) {
    std::lock_guard lock(mutex_);
    if (runnerStarted_[runner]) return false;
    runnerStarted_[runner] = true;
    return true;
}

// Runner k starts with job k; every later job goes to whichever runner
// finishes first.
void BodyMeshBatch::runFrom(std::size_t index) {
    while (true) {
        auto result = runJob(jobs_[index]);
        if (result) observe(*result);
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            BRENMOOR_CHECK(
                index < slots_.size() && !slots_[index], "each job's result is stored once, in its own slot");
            if (result) slots_[index] = std::move(result);
            // Taking the index under the lock gives each job to one runner. After a cancel no
            // further job is drawn, and the slots of the remaining jobs stay empty.
            if (next_ < jobs_.size() && !isCancelled()) {
                index = next_++;
                continue;
            }
            // Counted down under the lock, so exactly one runner sees zero and calls the callback,
            // outside the lock because takeResults locks the mutex itself.
            last = --runnersLeft_ == 0;
        }
        changed_.notify_all();
        if (last && finished_) finished_(takeResults());
        return;
    }
}

std::optional<BodyMeshGenerationResult> BodyMeshBatch::runJob(const BodyMeshGenerationJob& job) const {
    if (isCancelled()) {
        AppLogger::info(AppLogCategory::mesh, "Mesh batch cancelled before '" + job.bodyName + "'.");
        return std::nullopt;
    }
    const auto started = std::chrono::steady_clock::now();
    GeneratedBodyMesh generated;
    try {
        const WorkStop::Scope scope(stop_);
        generated = settings_.meshGenerator(job.sdf, job.quality, job.cellSize);
    } catch (const WorkStopped&) {
        // Caught ahead of std::exception so that a stop is logged as a cancellation, not as a
        // failure.
        AppLogger::info(AppLogCategory::mesh, "Mesh batch cancelled while meshing '" + job.bodyName + "'.");
        return std::nullopt;
    } catch (const std::exception& error) {
        // A generator should not throw; one that does must not take the
        // worker thread (and the whole batch) down with it.
        AppLogger::error(AppLogCategory::mesh, "Mesh generation for '" + job.bodyName + "' failed: " + error.what());
        return std::nullopt;
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    AppLogger::debug(AppLogCategory::mesh, "[PROFILE] mesh body '" + job.bodyName + "' on " + generated.backendLabel +
                                               ": " + NumericFormatting::fixed(elapsed * 1000, 1) + "ms (" +
                                               std::to_string(generated.mesh.vertices.size()) + " verts)");
    const double threshold = warningThresholdFor(job, settings_.defaultWarningThreshold);
    if (elapsed > threshold) logSlowJob(job.bodyName, threshold, elapsed);
    if (isCancelled()) {
        AppLogger::info(
            AppLogCategory::mesh, "Mesh batch cancelled after meshing '" + job.bodyName + "'; dropping result.");
        return std::nullopt;
    }
    // Placement comes after the timing, so it does not count towards the slow-job threshold.
    if (job.placement) generated.mesh = TransformedBody::transformedMesh(generated.mesh, *job.placement);
    return BodyMeshGenerationResult{job.bodyID, job.bodyName,
                                    std::make_shared<const ExtrudedMesh>(std::move(generated.mesh)),
                                    std::move(generated.backendLabel), generated.validation};
}

void BodyMeshBatch::observe(const BodyMeshGenerationResult& result) {
    if (!observer_) return;
    if (!observingCaller_ || *observingCaller_ == std::this_thread::get_id()) {
        observer_(result);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // Queued before the runner counts itself finished, so the waiting caller cannot see zero
        // runners left while this observation is still missing.
        pendingObservations_.push_back(result);
    }
    changed_.notify_all();
}

void BodyMeshBatch::helpUntilFinished() {
    std::unique_lock lock(mutex_);
    while (true) {
        // Unstarted runners come first, so the batch advances even when every pool thread is busy.
        // Pending observations are checked before the finish, so all are delivered before the
        // return.
        auto unstarted = std::find(runnerStarted_.begin(), runnerStarted_.end(), false);
        if (unstarted != runnerStarted_.end()) {
            *unstarted = true;
            const auto runner = static_cast<std::size_t>(unstarted - runnerStarted_.begin());
            lock.unlock();
            runFrom(runner);
            lock.lock();
        } else if (!pendingObservations_.empty()) {
            // Taken out under the lock but delivered without it, so runners can go on storing
            // results while the observer works.
            auto due = std::move(pendingObservations_);
            pendingObservations_.clear();
            lock.unlock();
            for (const auto& result : due) observer_(result);
            lock.lock();
        } else if (runnersLeft_ == 0) {
            return;
        } else {
            changed_.wait(lock);
        }
    }
}

BodyMeshBatch::Results BodyMeshBatch::takeResults() {
    std::lock_guard lock(mutex_);
    BRENMOOR_CHECK(runnersLeft_ == 0, "a batch's results are taken once every runner has finished");
    Results results;
    for (auto& slot : slots_) {
        // Jobs that failed or were cancelled left their slots empty, so the list may be shorter
        // than the jobs and positions need not match; bodyID tells which body a result belongs to.
        if (slot) results.push_back(std::move(*slot));
    }
    return results;
}

}  // namespace brenmoor
