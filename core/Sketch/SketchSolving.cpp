#include "Sketch/SketchSolving.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <mutex>

#include "Design/Design.hpp"
#include "Design/OptimizationService.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "Sketch/SketchBodyMeshing.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/SketchStore.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {

// One background solve: the stop flag the solver reads at its pauses, the
// completions of the requests it covers, and its progress throttle (touched
// only on the service's queue).
struct SketchSolving::BackgroundSolve {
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

template <class Twin>
void addTwinRefs(const Twin& twin, std::unordered_set<VarRef>& into) {
    if (!twin) return;
    for (VarRef ref : twin->allRefs()) into.insert(ref);
}

// The variables the 3D twins of one plane's elements carry.
void addPlaneRefs(const SketchElementLists& lists, std::unordered_set<VarRef>& into) {
    for (const auto& point : lists.points) addTwinRefs(point->point3D.lock(), into);
    for (const auto& line : lists.lines) addTwinRefs(line->line3D.lock(), into);
    for (const auto& circle : lists.circles) addTwinRefs(circle->circle3D, into);
    for (const auto& arc : lists.arcs) addTwinRefs(arc->arc3D, into);
    for (const auto& ellipse : lists.ellipses) addTwinRefs(ellipse->ellipse3D, into);
    for (const auto& spline : lists.splines) addTwinRefs(spline->spline3D, into);
}

// The active sketch against the others: the badge speaks of the sketch the
// user edits, whatever freedom the design's other sketches keep.
SketchDiagnosticsService::DiagnosticScope activePlaneScope(const SketchStore& store) {
    SketchDiagnosticsService::DiagnosticScope scope;
    addPlaneRefs(store.published(), scope.own);
    const auto& all = store.allSketchStorage();
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (static_cast<int>(i) != store.activeIndex()) addPlaneRefs(all[i], scope.others);
    }
    return scope;
}
constexpr int kBackgroundSolveIterations = 200;
constexpr auto kSolverProgressInterval = std::chrono::milliseconds(100);

}  // namespace

void SketchSolving::publishSolverProgress(std::optional<std::string> text) {
    model_.didChange.assign(solverProgressText_, std::move(text));
}

std::string SketchSolving::solverProgressLine(int iteration, double error) {
    char digits[32];
    auto result = std::to_chars(digits, digits + sizeof digits, error, std::chars_format::scientific, 1);
    return "Solving — iteration " + std::to_string(iteration + 1) + ", error " + std::string(digits, result.ptr);
}

void SketchSolving::optimizeConstraintsAsync(bool syncAllSketches, std::function<void()> completion) {
    // A solve taken over by the caller's own is applied as it stands; any
    // other running solve no longer covers the latest edit. Either way the
    // request gets a solve of the latest state, queued at once behind it.
    auto solve = startBackgroundSolve();
    solve->syncAllSketches = solve->syncAllSketches || syncAllSketches;
    if (completion) solve->completions.push_back(std::move(completion));
}

void SketchSolving::supersedeBackgroundSolve() {
    if (!runningSolve_) return;
    // The caller's own solve covers every request made so far.
    runningSolve_->stopRequested = true;
    runningSolve_->takenOver = true;
}

std::shared_ptr<SketchSolving::BackgroundSolve> SketchSolving::startBackgroundSolve() {
    auto solve = std::make_shared<BackgroundSolve>();
    if (auto replaced = std::exchange(runningSolve_, solve)) {
        // The replaced solve stops at its next pause, or is skipped when it
        // has not begun; its requests are this one's, answered first.
        replaced->stopRequested = true;
        solve->syncAllSketches = replaced->syncAllSketches;
        solve->completions = std::move(replaced->completions);
    } else {
        beginComputation();
    }
    std::weak_ptr<SketchModel> weakModel = model_.weak_from_this();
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
            if (!model || model->solving().runningSolve_ != solve || !model->solving().isComputing_) return;
            model->solving().publishSolverProgress(text);
        });
    };
    model_.optimizationService()->optimizeInBackground(
        settings, "async optimize constraints", std::move(progress),
        [weakModel, solve](const OptimizationService::Report& report) {
            const bool stopped = report.termination == LevenbergMarquardtSolver::TerminationReason::stopped;
            MainQueue::post([weakModel, solve, stopped] {
                if (auto model = weakModel.lock()) model->solving().finishBackgroundSolve(solve, stopped);
            });
        });
    return solve;
}

void SketchSolving::finishBackgroundSolve(const std::shared_ptr<BackgroundSolve>& solve, bool stopped) {
    // A replaced solve's requests went to the solve that replaced it.
    if (runningSolve_ != solve) return;
    // Stopped for no request (the design's structure changed under it): one
    // solve of the latest state takes its requests over, starting from where
    // this one stopped. One taken over by a synchronous solve on the main
    // thread is applied as it stands.
    if (stopped && !solve->takenOver) {
        startBackgroundSolve();
        return;
    }
    runningSolve_.reset();
    publishSolverProgress(std::nullopt);
    if (auto owner = model_.design()) owner->refreshDerivedGeometry();
    if (solve->syncAllSketches) {
        model_.sync().syncAllSketches3Dto2D();
    } else {
        model_.sync().sync3Dto2D();
    }
    endComputation();
    model_.bodyMeshing().reevaluateParametricBodies();
    refreshSketchDiagnostics();
    for (const auto& completion : solve->completions) completion();
}

void SketchSolving::stopBackgroundSolve() {
    // A solve in flight need not finish for a model that is gone.
    if (runningSolve_) runningSolve_->stopRequested = true;
}

void SketchSolving::refreshSketchDiagnostics() {
    if (model_.replay().isExecutingScript()) return;
    auto owner = model_.design();
    if (!owner) return;
    std::optional<SketchDiagnostics> diagnostics;
    {
        std::lock_guard lock(owner->stateLock());
        diagnosedRevision_ = owner->valueRevision();
        const auto scope = activePlaneScope(model_.sketchStore());
        diagnostics = SketchDiagnosticsService::diagnose(
            *owner, kBackgroundSolveTolerance,
            [this](const Constraint& constraint) { return model_.naming().constraintDiagnosticLabel(constraint); },
            &scope);
    }
    model_.didChange.assign(sketchDiagnostics_, std::move(diagnostics));
}

void SketchSolving::refreshSketchDiagnosticsAfterChange() {
    if (!diagnosesEveryChange_ || runningSolve_ || model_.replay().isExecutingScript() ||
        model_.areaRefresh().isAreaDetectionHeld()) {
        return;
    }
    const auto owner = model_.design();
    if (!owner || diagnosedRevision_ == owner->valueRevision()) return;
    refreshSketchDiagnostics();
}

// ---- Computations ----

void SketchSolving::beginComputation() {
    ++activeComputations_;
    if (!isComputing_) model_.didChange.assign(isComputing_, true);
}

void SketchSolving::endComputation() {
    if (activeComputations_ > 0) --activeComputations_;
    if (isComputing_ != (activeComputations_ > 0)) model_.didChange.assign(isComputing_, activeComputations_ > 0);
}

}  // namespace brenmoor
