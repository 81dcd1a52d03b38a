#include <atomic>
#include <charconv>
#include <chrono>
#include <iterator>
#include <mutex>

#include "Design/Design.hpp"
#include "Design/OptimizationService.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

// One background solve: the stop flag the solver reads between iterations,
// the completions of the requests it covers, and its progress throttle
// (touched only on the service's queue).
struct SketchModel::BackgroundSolve {
    std::atomic<bool> stopRequested = false;
    // Main thread only.
    bool syncAllSketches = false;
    bool takenOver = false;
    std::vector<std::function<void()>> completions;
    // The solving thread only.
    std::chrono::steady_clock::time_point lastProgressReport{};
    bool hasReportedProgress = false;
};

namespace {

constexpr double kBackgroundSolveTolerance = 1e-8;
constexpr int kBackgroundSolveIterations = 200;
constexpr auto kSolverProgressInterval = std::chrono::milliseconds(100);

}  // namespace

std::string SketchModel::solverProgressLine(int iteration, double error) {
    char digits[32];
    auto result = std::to_chars(digits, digits + sizeof digits, error, std::chars_format::scientific, 1);
    return "Solving — iteration " + std::to_string(iteration + 1) + ", error " + std::string(digits, result.ptr);
}

void SketchModel::optimizeConstraintsAsync(bool syncAllSketches, std::function<void()> completion) {
    owedSolve_.requested = true;
    owedSolve_.syncAllSketches = owedSolve_.syncAllSketches || syncAllSketches;
    if (completion) owedSolve_.completions.push_back(std::move(completion));
    if (runningSolve_) {
        // The running solve no longer covers the latest edit: it stops at its
        // next iteration and one solve of the latest state follows.
        runningSolve_->stopRequested = true;
        return;
    }
    startBackgroundSolve();
}

void SketchModel::supersedeBackgroundSolve() {
    if (!runningSolve_) return;
    runningSolve_->stopRequested = true;
    runningSolve_->takenOver = true;
    // The caller's own solve covers every request made so far.
    auto owed = std::exchange(owedSolve_, {});
    runningSolve_->syncAllSketches = runningSolve_->syncAllSketches || owed.syncAllSketches;
    std::move(owed.completions.begin(), owed.completions.end(), std::back_inserter(runningSolve_->completions));
}

void SketchModel::startBackgroundSolve() {
    auto solve = std::make_shared<BackgroundSolve>();
    auto owed = std::exchange(owedSolve_, {});
    solve->syncAllSketches = owed.syncAllSketches;
    solve->completions = std::move(owed.completions);
    runningSolve_ = solve;
    beginComputation();
    std::weak_ptr<SketchModel> weakModel = weak_from_this();
    OptimizationSettings settings;
    settings.maxIterations = kBackgroundSolveIterations;
    settings.convergenceThreshold = kBackgroundSolveTolerance;
    settings.shouldStop = [solve] { return solve->stopRequested.load(std::memory_order_acquire); };
    auto progress = [weakModel, solve](int iteration, double error) {
        const auto now = std::chrono::steady_clock::now();
        if (solve->hasReportedProgress && now - solve->lastProgressReport <= kSolverProgressInterval) return;
        solve->hasReportedProgress = true;
        solve->lastProgressReport = now;
        MainQueue::post([weakModel, solve, text = solverProgressLine(iteration, error)] {
            auto model = weakModel.lock();
            // A late report of a solve already applied or replaced shows nothing.
            if (!model || model->runningSolve_ != solve || !model->isComputing_) return;
            model->publish(model->solverProgressText_, std::optional<std::string>(text));
        });
    };
    optimizationService_->optimizeInBackground(
        settings, "async optimize constraints", std::move(progress),
        [weakModel, solve](const OptimizationService::Report& report) {
            const bool stopped = report.termination == LevenbergMarquardtSolver::TerminationReason::stopped;
            MainQueue::post([weakModel, solve, stopped] {
                if (auto model = weakModel.lock()) model->finishBackgroundSolve(solve, stopped);
            });
        });
}

void SketchModel::finishBackgroundSolve(const std::shared_ptr<BackgroundSolve>& solve, bool stopped) {
    if (runningSolve_ != solve) return;
    runningSolve_.reset();
    // A solve stopped for a newer request, or one that missed a request made
    // while it ended, hands its completions to one solve of the latest state,
    // which starts from where this one stopped. One taken over by a
    // synchronous solve on the main thread is applied as it stands.
    if ((stopped && !solve->takenOver) || owedSolve_.requested) {
        auto completions = std::move(solve->completions);
        std::move(owedSolve_.completions.begin(), owedSolve_.completions.end(), std::back_inserter(completions));
        owedSolve_.completions = std::move(completions);
        owedSolve_.syncAllSketches = owedSolve_.syncAllSketches || solve->syncAllSketches;
        startBackgroundSolve();
        endComputation();
        return;
    }
    publish(solverProgressText_, std::optional<std::string>());
    if (auto owner = design()) owner->refreshDerivedGeometry();
    if (solve->syncAllSketches) {
        syncAllSketches3Dto2D();
    } else {
        sync3Dto2D();
    }
    endComputation();
    reevaluateParametricBodies();
    refreshSketchDiagnostics();
    for (const auto& completion : solve->completions) completion();
}

void SketchModel::stopBackgroundSolve() {
    // A solve in flight need not finish for a model that is gone.
    if (runningSolve_) runningSolve_->stopRequested = true;
}

void SketchModel::refreshSketchDiagnostics() {
    if (isExecutingScript_) return;
    auto owner = design();
    if (!owner) return;
    std::optional<SketchDiagnostics> diagnostics;
    {
        std::lock_guard lock(owner->stateLock());
        diagnostics = SketchDiagnosticsService::diagnose(
            *owner, kBackgroundSolveTolerance,
            [this](const Constraint& constraint) { return constraintDiagnosticLabel(constraint); });
    }
    publish(sketchDiagnostics_, std::move(diagnostics));
}

}  // namespace brenmoor
