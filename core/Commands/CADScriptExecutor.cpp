/*
 * Carries a script run from request to completion as a chain of steps on the main thread: Python
 * prints command text, workers parse and validate it, then the commands are planned, executed and
 * recorded. Each step passes through advance, which drops steps of a run that is no longer run_
 * and turns an exception into a cancellation or a failure. Exactly one Run is current, and the
 * flags about errors, stops and model changes belong to it. A failure after the model was changed
 * puts a second Run in its place, replaying the last good script before the failed one ends.
 */
#include "Commands/CADScriptExecutor.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptBackgroundSteps.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/PythonRun.hpp"
#include "Commands/PythonRunnerError.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Check.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/ProfileMs.hpp"

namespace brenmoor {

namespace {

constexpr const char* kAlreadyRunning = "Script execution already in progress; ignoring new request.";

// Thrown at a checkpoint of a cancelled run; never leaves the run pipeline.
struct RunCancelled {};

}  // namespace

// Classifies by rethrowing, since an exception_ptr cannot be inspected otherwise. A stop shows up
// in three forms: RunCancelled from a checkpoint, WorkStopped from a long loop, and a Python error
// of kind cancelled. The pointer must not be null; advance passes the exception it has just
// caught.
bool CADScriptExecutor::isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RunCancelled&) {
        return true;
    } catch (const WorkStopped&) {
        return true;
    } catch (const PythonRunnerError& failure) {
        return failure.kind() == PythonRunnerError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

// Uses new because the constructor is private and out of reach for make_shared. The object must
// live in a shared_ptr, as the run steps rely on shared_from_this and weak_from_this.
std::shared_ptr<CADScriptExecutor> CADScriptExecutor::create(
    const std::shared_ptr<Design>& design, std::weak_ptr<CommandSketchModel> sketchModel,
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator, std::shared_ptr<BodyMeshCache> bodyMeshCache,
    PythonTranslationStep::ResourceFolderLookup pythonResources) {
    return std::shared_ptr<CADScriptExecutor>(new CADScriptExecutor(
        design, std::move(sketchModel), std::move(coordinator), std::move(bodyMeshCache), std::move(pythonResources)));
}

CADScriptExecutor::CADScriptExecutor(const std::shared_ptr<Design>& design,
                                     std::weak_ptr<CommandSketchModel> sketchModel,
                                     std::shared_ptr<BodyMeshGenerationCoordinator> coordinator,
                                     std::shared_ptr<BodyMeshCache> bodyMeshCache,
                                     PythonTranslationStep::ResourceFolderLookup pythonResources)
    : executor_(std::make_unique<CADCommandExecutor>(design, std::move(sketchModel))), design_(design),
      bodyMeshGenerationCoordinator_(std::move(coordinator)),
      bodyMeshCache_(bodyMeshCache ? std::move(bodyMeshCache) : std::make_shared<BodyMeshCache>()),
      translation_(std::move(pythonResources)) {}

// Defined here because the header only forward-declares CADCommandExecutor, and the unique_ptr
// needs the complete type to delete it.
CADScriptExecutor::~CADScriptExecutor() = default;

// ---- Starting and stopping runs ----------------------------------------

void ScriptExecutionTask::cancel() {
    std::function<void()> handler;
    {
        // The flag is set and the handler copied under one lock, but the handler is called after
        // it is released. A handler that came back to this task would otherwise deadlock on the
        // mutex.
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        stop_->request();
        handler = handler_;
    }
    if (handler) handler();
}

void ScriptExecutionTask::setCancellationHandler(std::function<void()> handler) {
    {
        // Storing the handler and reading the flag under the same lock leaves no gap: a concurrent
        // cancel either finds the new handler or has already set the flag, in which case the
        // handler is called below.
        std::lock_guard lock(mutex_);
        handler_ = handler;
        if (!cancelled_) return;
    }
    if (handler) handler();
}

void CADScriptExecutor::executeScript(const std::string& script, bool clearCommands) {
    auto task = std::make_shared<ScriptExecutionTask>(stopParent_);
    // The handle is stored before the run starts, so a caller can cancel a request that is still
    // queued. Arming the run later finds the task cancelled and calls the handler at once.
    scriptExecutionTask_ = task;
    MainQueue::post([weakSelf = weak_from_this(), task, script, clearCommands] {
        const auto self = weakSelf.lock();
        if (!self) return;
        self->execute(script, clearCommands, true, task, [weakSelf, task](const ScriptRunEnd&) {
            const auto ended = weakSelf.lock();
            // Clears the handle only while it is still this task's. If B is requested while A
            // runs, the handle becomes B's; B is refused and clears it, and A's end then finds
            // another value and leaves it alone.
            if (ended && ended->scriptExecutionTask_ == task) ended->scriptExecutionTask_.reset();
        });
    });
}

// Starts within the caller's turn instead of through the queue, so a refused request has called
// its completion before this returns.
void CADScriptExecutor::executeScriptThen(const std::string& script, bool clearCommands,
                                          ScriptRunCompletion completion) {
    execute(script, clearCommands, true, std::move(completion));
}

// The task made here is not stored in scriptExecutionTask_; stopExecution reaches it through run_.
void CADScriptExecutor::execute(const std::string& script, bool clearCommands, bool translateThroughPython,
                                ScriptRunCompletion completion) {
    execute(script, clearCommands, translateThroughPython, std::make_shared<ScriptExecutionTask>(stopParent_),
            std::move(completion));
}

void CADScriptExecutor::execute(const std::string& script, bool clearCommands, bool translateThroughPython,
                                const std::shared_ptr<ScriptExecutionTask>& task, ScriptRunCompletion completion) {
    BRENMOOR_CHECK(MainQueue::isMainThread(), "script runs start on the main thread");
    // The refusal publishes its error directly and not through publishRunError, which would mark
    // the run in progress as failed. The default ScriptRunEnd reports neither success nor
    // cancellation.
    if (isExecutingScript_) {
        const auto refusal = CADRuntimeError::execution(kAlreadyRunning);
        publish(lastRuntimeError_, std::optional<CADRuntimeError>(refusal));
        publish(lastError_, std::optional<std::string>(refusal.description()));
        AppLogger::warning(AppLogCategory::script, kAlreadyRunning);
        if (completion) completion(ScriptRunEnd{});
        return;
    }
    auto run = std::make_shared<Run>();
    run->script = script;
    run->clearCommands = clearCommands;
    run->translateThroughPython = translateThroughPython;
    run->task = task;
    run->completion = std::move(completion);
    // Must be set before arming and advancing: the cancellation handler and advance both compare
    // against run_ and would ignore this run otherwise.
    run_ = run;
    armCancellation(run);
    advance(run, [this, run] { startRun(run); });
}

void CADScriptExecutor::armCancellation(const std::shared_ptr<Run>& run) {
    // A task cancelled from anywhere interrupts what the run waits for.
    run->task->setCancellationHandler([weakSelf = weak_from_this(), weakRun = std::weak_ptr<Run>(run)] {
        // The handler runs on whichever thread cancels, so it only posts. The weak references keep
        // the task, which the run owns, from owning the run in turn, and the comparison with run_
        // makes a late cancellation harmless to a following run.
        MainQueue::post([weakSelf, weakRun] {
            const auto self = weakSelf.lock();
            if (self && self->run_ && self->run_ == weakRun.lock()) self->interruptRun();
        });
    });
}

void CADScriptExecutor::stopExecution() {
    if (!isExecutingScript_) return;
    // Tells a stop by the user from a plain cancellation: it decides the log text and
    // lastRunWasStopped_, and it keeps a failure from starting a restore.
    stopRequested_ = true;
    AppLogger::info(AppLogCategory::script, "Stopping script execution...");
    // This handle may belong to a request still waiting in the queue rather than to the run in
    // progress, so both tasks are cancelled.
    if (scriptExecutionTask_) scriptExecutionTask_->cancel();
    // A run started by a direct call has no task handle: it stops just the same.
    if (run_) run_->task->cancel();
    interruptRun();
}

void CADScriptExecutor::interruptRun() {
    if (activePythonRun_) activePythonRun_->cancel();
    if (bodyMeshGenerationCoordinator_) bodyMeshGenerationCoordinator_->cancelAll();
    if (run_ && run_->backgroundStop) run_->backgroundStop->store(true);
    // While meshes or a background part are awaited, the run's next step comes only when they
    // finish. The posted check ends the run without that wait; should several be posted, the first
    // ends it and advance drops the rest.
    if (run_ && (run_->awaitingMeshes || run_->backgroundStop)) post(run_, [this] { checkCancellation(); });
}

// Forgetting the last good script also means that a failure of the next run has nothing to
// restore.
void CADScriptExecutor::resetRunHistory() {
    lastSuccessfulRun_.reset();
    lastGoodScript_.reset();
    translation_.clearCache();
    componentFrameCache_.clear();
}

// ---- The run pipeline ----------------------------------------------------

void CADScriptExecutor::advance(const std::shared_ptr<Run>& run, const RunStep& step) {
    // Steps may still be queued when their run ends or a restore pass replaces it; they are
    // dropped here.
    if (run != run_) return;
    try {
        // The step's long loops (area detection, solves, meshing) stop with
        // the run; what handles the stop below runs outside it.
        const WorkStop::Scope scope(run->task->stop());
        step();
    } catch (...) {
        // Ending the run is never stopped half way, whatever stop was asked for.
        const WorkStop::Scope cleanup(nullptr);
        const auto error = std::current_exception();
        // The step may have ended its run before throwing, for example from within the completion
        // callback. Handling the error then would end a run twice.
        if (run != run_) return;
        executor_->abandonDeferredSolve();
        if (isCancellation(error)) {
            handleCancellation();
        } else {
            handleFailure(error);
        }
    }
}

void CADScriptExecutor::setKeepsPythonWarm(bool keep) {
    // During a run its end starts the one kept ready, not to share the processor with it.
    translation_.setKeepsInterpreterWarm(keep, design_->workingDirectory(), !isExecutingScript());
}

void CADScriptExecutor::post(const std::shared_ptr<Run>& run, RunStep step) {
    // The run holds the executor until it ends, as a caller's reference may go.
    MainQueue::post([self = shared_from_this(), run, step = std::move(step)] { self->advance(run, step); });
}

// Also starts a restore pass, so the errors and flags of the failed run are wiped here;
// finishRestore puts them back.
void CADScriptExecutor::startRun(const std::shared_ptr<Run>& run) {
    AppLogger::info(AppLogCategory::script, "Executing script...");
    publish(lastError_, std::optional<std::string>());
    publish(lastRuntimeError_, std::optional<CADRuntimeError>());
    publishWarning(std::nullopt);
    executor_->execution().clearSolverWarnings();
    stopRequested_ = false;
    lastRunWasStopped_ = false;
    runMutatedModel_ = false;
    runFailed_ = false;
    // Set before the first wait, so that a request arriving between two steps is refused.
    publish(isExecutingScript_, true);
    run->warmStartHold = translation_.holdWarmStart();
    if (run->translateThroughPython) {
        translate(run);
    } else {
        parse(run, run->script);
    }
}

void CADScriptExecutor::translate(const std::shared_ptr<Run>& run) {
    run->stepStart = ProfileClock::now();
    activePythonRun_ = translation_.runPythonScript(
        run->script, design_->workingDirectory(), scriptPath_,
        [self = shared_from_this(), run](std::string commandText, std::exception_ptr failure) {
            // Capturing by reference is fine because advance calls the step before it returns. The
            // failure is rethrown inside the step so that advance's handler receives it.
            self->advance(run, [&self, &run, &commandText, &failure] {
                self->activePythonRun_.reset();
                if (failure) std::rethrow_exception(failure);
                AppLogger::debug(AppLogCategory::script, "[PROFILE] python subprocess: " + profileMs(run->stepStart));
                self->checkCancellation();
                self->parse(run, std::move(commandText));
            });
        });
    // Cancelled before Python started: it ends at once.
    if (activePythonRun_ && run->task->isCancelled()) activePythonRun_->cancel();
}

void CADScriptExecutor::parse(const std::shared_ptr<Run>& run, std::string commandText) {
    run->stepStart = ProfileClock::now();
    CADScriptBackgroundSteps::parseScriptInBackground(
        std::move(commandText), [this, run](std::vector<CADCommand> commands, std::exception_ptr failure) {
            // The commands travel in a shared_ptr, so the step can be copied or moved without
            // copying the list, and the run then keeps that same list.
            post(run, [this, run, failure, commands = std::make_shared<std::vector<CADCommand>>(std::move(commands))] {
                if (failure) std::rethrow_exception(failure);
                AppLogger::debug(AppLogCategory::script, "[PROFILE] parse (" + std::to_string(commands->size()) +
                                                             " cmds): " + profileMs(run->stepStart));
                run->commands = commands;
                validate(run);
            });
        });
}

void CADScriptExecutor::validate(const std::shared_ptr<Run>& run) {
    run->stepStart = ProfileClock::now();
    CADScriptBackgroundSteps::validateCommandsInBackground(run->commands, [this, run](std::exception_ptr failure) {
        post(run, [this, run, failure] {
            if (failure) std::rethrow_exception(failure);
            AppLogger::debug(AppLogCategory::script, "[PROFILE] validate: " + profileMs(run->stepStart));
            // Interrupting a run posts no check while it parses or validates, so a cancellation
            // from that time takes effect here, before planning begins.
            checkCancellation();
            planAndExecute(run);
        });
    });
}

void CADScriptExecutor::recordRun(const std::shared_ptr<Run>& run) {
    publishSolverWarnings();
    if (!runFailed_) {
        // Moving the commands and dimensions out of the run is possible only because endRun
        // follows and no later step reads them.
        lastSuccessfulRun_ =
            CompletedRun{std::move(*run->commands), incrementalFingerprint(), std::move(run->literalDimensions)};
        // The run ends here: its text moves on instead of being held twice.
        lastGoodScript_ = LastGoodScript{std::move(run->script), run->translateThroughPython};
        if (const auto sketchModel = executor_->execution().sketchModel())
            sketchModel->commandLogger()->markScriptConsistent();
    } else {
        // An error published without failing the run (a mesh failure):
        // no baseline, and the last good script stays the older one.
        lastSuccessfulRun_.reset();
    }
    endRun(false);
}

void CADScriptExecutor::handleCancellation() {
    // Meshing that was cancelled under way leaves its flag to clear here.
    publish(isGeneratingMesh_, false);
    AppLogger::info(
        AppLogCategory::script, stopRequested_ ? "Script execution stopped by user." : "Script execution cancelled.");
    leaveScriptExecutionMode();
    publish(lastRuntimeError_, std::optional<CADRuntimeError>());
    publish(lastError_, std::optional<std::string>());
    runFailed_ = false;
    // The model may hold only part of a replay, so it cannot serve as a baseline and the next run
    // replays everything. The last good script is kept.
    lastSuccessfulRun_.reset();
    // Must come before endRun, which resets stopRequested_.
    lastRunWasStopped_ = stopRequested_;
    endRun(true);
}

void CADScriptExecutor::handleFailure(const std::exception_ptr& error) {
    const CADRuntimeError mapped = CADScriptBackgroundSteps::mapToRuntimeError(error);
    publishRunError(mapped);
    AppLogger::error(AppLogCategory::script, mapped.description());
    leaveScriptExecutionMode();
    publish(isGeneratingMesh_, false);
    lastSuccessfulRun_.reset();
    // The script being fixed stays the logger's, whatever the model shows.
    if (const auto sketchModel = executor_->execution().sketchModel(); sketchModel && run_->clearedLoggerLines)
        sketchModel->commandLogger()->reloadScriptCommands(run_->script);
    restoreLastGoodStateIfTorn(mapped);
}

void CADScriptExecutor::restoreLastGoodStateIfTorn(const CADRuntimeError& error) {
    // No restore when the model was not touched, when the failing run is itself the restore pass
    // (which would repeat without end), when a stop was requested, or when no run has succeeded
    // yet.
    if (!runMutatedModel_ || isRestoringLastGoodScript_ || stopRequested_ || !lastGoodScript_) {
        endRun(false);
        return;
    }
    isRestoringLastGoodScript_ = true;
    AppLogger::info(
        AppLogCategory::script, "Run failed after geometry was cleared — restoring the last successful state.");
    // A second pass of the pipeline inside the failed run, which stays in
    // progress until the pass has ended; a stop reaches the pass.
    const auto failed = run_;
    auto pass = std::make_shared<Run>();
    pass->script = lastGoodScript_->script;
    // With this off, the pass leaves the logger's lines alone, so the script being fixed stays in
    // place while the older one is replayed.
    pass->clearCommands = false;
    pass->translateThroughPython = lastGoodScript_->translateThroughPython;
    pass->task = failed->task;
    // The error is captured by value because the pass clears the published error when it starts.
    // The closure also keeps the failed run alive until it becomes run_ again.
    pass->completion = [this, failed, error](const ScriptRunEnd& end) { finishRestore(failed, error, end.cancelled); };
    run_ = pass;
    armCancellation(pass);
    advance(pass, [this, pass] { startRun(pass); });
}

void CADScriptExecutor::finishRestore(const std::shared_ptr<Run>& failed, const CADRuntimeError& error, bool stopped) {
    run_ = failed;
    std::string description = error.description();
    // A stopped pass is no failed restore: the last good script stays.
    if (!stopped) {
        // Both conditions are needed: the pass cleared lastError_ at its start, and only recordRun
        // of a run that did not fail sets lastSuccessfulRun_.
        if (!lastError_ && lastSuccessfulRun_) {
            description += " — the model was restored to the last successful run; fix the script and re-run.";
        } else {
            // A script that no longer runs is forgotten, so later failures do not try it again.
            lastGoodScript_.reset();
            lastSuccessfulRun_.reset();
            AppLogger::error(AppLogCategory::script, "Restore of the last successful state failed as well.");
            description += " — automatic restore of the previous state also failed.";
        }
    }
    // The pass reset this flag, and a successful pass leaves it false. Without setting it again
    // the failed run's completion would report success.
    runFailed_ = true;
    publish(lastRuntimeError_, std::optional<CADRuntimeError>(error));
    publish(lastError_, std::optional<std::string>(description));
    isRestoringLastGoodScript_ = false;
    endRun(false);
}

void CADScriptExecutor::leaveScriptExecutionMode() {
    if (const auto sketchModel = executor_->execution().sketchModel()) sketchModel->setScriptExecutionMode(false);
}

void CADScriptExecutor::endRun(bool cancelled) {
    // Taking the run out first makes its remaining steps void and lets the completion callback
    // start a new run.
    const auto run = std::exchange(run_, nullptr);
    activePythonRun_.reset();
    // A stopped command's rest never runs; it holds the run.
    run->afterBackground = nullptr;
    run->backgroundStop.reset();
    run->task->setCancellationHandler(nullptr);
    ++endedRunCount_;
    publish(isExecutingScript_, false);
    stopRequested_ = false;
    // Called after the state is published, so the callback already sees the executor as idle. The
    // warm-start hold is released only afterwards, explicitly, because queued steps may keep the
    // Run object alive longer.
    if (run->completion) run->completion(ScriptRunEnd{!runFailed_, cancelled});
    run->warmStartHold.reset();
}

void CADScriptExecutor::publishRunError(const CADRuntimeError& error) {
    runFailed_ = true;
    publish(lastRuntimeError_, std::optional<CADRuntimeError>(error));
    publish(lastError_, std::optional<std::string>(error.description()));
}

// Meant to be called inside a step, where advance catches the exception and ends the run.
void CADScriptExecutor::checkCancellation() const {
    if (run_ && run_->task->isCancelled()) throw RunCancelled{};
}

}  // namespace brenmoor
