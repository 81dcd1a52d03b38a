#include "Design/OptimizationService.hpp"

#include "Design/Design.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/SerialQueue.hpp"

namespace brenmoor {

std::shared_ptr<OptimizationService> OptimizationService::create(std::shared_ptr<Design> design) {
    return std::shared_ptr<OptimizationService>(new OptimizationService(std::move(design)));
}

OptimizationService::OptimizationService(std::shared_ptr<Design> design)
    : design_(std::move(design)),
      // Solves give way to the main thread: a request returns at once, even
      // when the solve is handed the only processor.
      backgroundQueue_(
          std::make_unique<SerialQueue>("zaz.edizuzoziro.ruzarodizira", SerialQueue::Scheduling::background)) {}

// The last owner can let go while one of the service's own solves holds it:
// the queue then ends on its own thread, which the program joins later.
OptimizationService::~OptimizationService() = default;

void OptimizationService::prepareBackgroundSolves() { backgroundQueue_->startThread(); }

bool OptimizationService::isBackgroundSolveInFlight() const { return backgroundSolveCount() >= 1; }

int OptimizationService::backgroundSolveCount() const {
    std::lock_guard lock(inFlightLock_);
    return backgroundSolveCount_;
}

OptimizationService::Report OptimizationService::optimize(const OptimizationSettings& settings,
                                                          const std::string& context, bool logUpdateFailures,
                                                          Progress progress) {
    if (!backgroundQueue_->isCurrent() && isBackgroundSolveInFlight()) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::solver,
                       "Synchronous solve (" + context +
                           ") while a background solve is in flight — caller blocks on the design lock until it "
                           "finishes.");
    }
    auto report = design_->optimizeConstraints(settings.maxIterations, settings.convergenceThreshold,
                                               std::move(progress), settings.scope, settings.shouldStop);
    if (logUpdateFailures && report.termination == LevenbergMarquardtSolver::TerminationReason::updateFailed) {
        AppLogger::log(AppLogLevel::error, AppLogCategory::solver,
                       context + " failed: " + report.message.value_or("Unknown solver update failure."));
    }
    return report;
}

void OptimizationService::optimizeInBackground(const OptimizationSettings& settings, const std::string& context,
                                               Progress progress, Completion completion) {
    {
        std::lock_guard lock(inFlightLock_);
        ++backgroundSolveCount_;
    }
    std::weak_ptr<OptimizationService> weak = weak_from_this();
    backgroundQueue_->async(
        [weak, settings, context, progress = std::move(progress), completion = std::move(completion)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            // A solve asked to stop before its turn came (replaced while
            // queued) is skipped: it would stop at its first pause anyway,
            // after a look at the design under its lock.
            Report report;
            if (settings.shouldStop && settings.shouldStop()) {
                report.termination = LevenbergMarquardtSolver::TerminationReason::stopped;
            } else {
                report = self->optimize(settings, context, true, std::move(progress));
            }
            {
                std::lock_guard lock(self->inFlightLock_);
                --self->backgroundSolveCount_;
            }
            if (completion) completion(report);
        });
}

}  // namespace brenmoor
