#include "Commands/CADScriptExecutor.hpp"

#include <chrono>
#include <exception>
#include <utility>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptBackgroundSteps.hpp"
#include "Commands/CADScriptSceneModel.hpp"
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

// How often a wait for Python looks at the run's task between main-queue work.
constexpr std::chrono::milliseconds kPythonPoll{10};

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RunCancelled&) {
        return true;
    } catch (const PythonRunnerError& failure) {
        return failure.kind() == PythonRunnerError::Kind::cancelled;
    } catch (...) {
        return false;
    }
}

}  // namespace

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

CADScriptExecutor::~CADScriptExecutor() = default;

// ---- Starting and stopping runs ----------------------------------------

void CADScriptExecutor::executeScript(const std::string& script, bool clearCommands) {
    auto task = std::make_shared<ScriptExecutionTask>();
    scriptExecutionTask_ = task;
    MainQueue::post([weakSelf = weak_from_this(), task, script, clearCommands] {
        const auto self = weakSelf.lock();
        if (!self) return;
        self->execute(script, clearCommands, true, task);
        if (self->scriptExecutionTask_ == task) self->scriptExecutionTask_.reset();
    });
}

bool CADScriptExecutor::executeScriptAndWait(const std::string& script, bool clearCommands) {
    return execute(script, clearCommands, true);
}

bool CADScriptExecutor::execute(const std::string& script, bool clearCommands, bool translateThroughPython) {
    return execute(script, clearCommands, translateThroughPython, std::make_shared<ScriptExecutionTask>());
}

bool CADScriptExecutor::execute(const std::string& script, bool clearCommands, bool translateThroughPython,
                                const std::shared_ptr<ScriptExecutionTask>& task) {
    BRENMOOR_CHECK(MainQueue::isMainThread(), "script runs start on the main thread");
    if (isExecutingScript_) {
        const auto refusal = CADRuntimeError::execution(kAlreadyRunning);
        publish(lastRuntimeError_, std::optional<CADRuntimeError>(refusal));
        publish(lastError_, std::optional<std::string>(refusal.description()));
        AppLogger::warning(AppLogCategory::script, kAlreadyRunning);
        return false;
    }
    // Work served during the run may drop the last outside reference.
    const auto keepAlive = shared_from_this();
    runTask_ = task;
    runScript(script, clearCommands, translateThroughPython);
    runTask_.reset();
    return !runFailed_;
}

void CADScriptExecutor::stopExecution() {
    if (!isExecutingScript_) return;
    stopRequested_ = true;
    AppLogger::info(AppLogCategory::script, "Stopping script execution...");
    if (scriptExecutionTask_) scriptExecutionTask_->cancel();
    // A run started by a direct call has no task handle: it stops just the same.
    if (runTask_) runTask_->cancel();
    if (activePythonRun_) activePythonRun_->cancel();
    if (bodyMeshGenerationCoordinator_) bodyMeshGenerationCoordinator_->cancelAll();
}

void CADScriptExecutor::resetRunHistory() {
    lastSuccessfulRun_.reset();
    lastGoodScript_.reset();
    translation_.clearCache();
}

// ---- The run pipeline ----------------------------------------------------

void CADScriptExecutor::runScript(const std::string& script, bool clearCommands, bool translateThroughPython) {
    AppLogger::info(AppLogCategory::script, "Executing script...");
    publish(lastError_, std::optional<std::string>());
    publish(lastRuntimeError_, std::optional<CADRuntimeError>());
    publishWarning(std::nullopt);
    executor_->clearSolverWarnings();
    stopRequested_ = false;
    runMutatedModel_ = false;
    runFailed_ = false;
    publish(isExecutingScript_, true);
    try {
        std::string commandText = script;
        if (translateThroughPython) {
            const auto start = ProfileClock::now();
            commandText = runPythonScript(script);
            AppLogger::debug(AppLogCategory::script, "[PROFILE] python subprocess: " + profileMs(start));
            checkCancellation();
        }

        auto start = ProfileClock::now();
        auto commands = CADScriptBackgroundSteps::parseScriptInBackground(std::move(commandText));
        AppLogger::debug(AppLogCategory::script,
                         "[PROFILE] parse (" + std::to_string(commands.size()) + " cmds): " + profileMs(start));

        start = ProfileClock::now();
        CADScriptBackgroundSteps::validateCommandsInBackground(commands);
        AppLogger::debug(AppLogCategory::script, "[PROFILE] validate: " + profileMs(start));
        checkCancellation();

        AppLogger::info(AppLogCategory::script, "Execution plan: " + planSummary());

        start = ProfileClock::now();
        executeFullReplay(commands, script, clearCommands);
        AppLogger::debug(AppLogCategory::script, "[PROFILE] executeFullReplay TOTAL: " + profileMs(start));
        lastRunUsedIncremental_ = false;
        lastRunUsedIncrementalSolve_ = false;
        AppLogger::info(AppLogCategory::script, "Script executed successfully.");

        start = ProfileClock::now();
        finalizeGeometryAndMesh();
        AppLogger::debug(AppLogCategory::script, "[PROFILE] finalizeGeometryAndMesh TOTAL: " + profileMs(start));
        publishSolverWarnings();

        if (!runFailed_) {
            lastSuccessfulRun_ = CompletedRun{std::move(commands)};
            lastGoodScript_ = LastGoodScript{script, translateThroughPython};
            if (const auto sketchModel = executor_->sketchModel()) sketchModel->commandLogger()->markScriptConsistent();
        } else {
            // An error published without failing the run (a mesh failure):
            // no baseline, and the last good script stays the older one.
            lastSuccessfulRun_.reset();
        }
    } catch (...) {
        const auto error = std::current_exception();
        if (isCancellation(error)) {
            handleCancellation();
        } else {
            handleFailure(error);
        }
        return;
    }
    endRun();
}

// Every plan is a full replay until runs can be compared command by command.
std::string CADScriptExecutor::planSummary() const {
    if (!lastSuccessfulRun_) return "full replay (no prior successful run)";
    return "full replay (incremental planning unavailable)";
}

std::string CADScriptExecutor::runPythonScript(const std::string& script) {
    const auto waitServingMainQueue = [this](PythonRun& run) {
        activePythonRun_ = run.shared_from_this();
        const auto finishedOrCancelled = [this, &run] { return run.isFinished() || runTask_->isCancelled(); };
        while (!run.isFinished()) {
            MainQueue::runUntil(finishedOrCancelled, kPythonPoll);
            if (runTask_->isCancelled()) {
                run.cancel();
                run.waitUntilFinished();
            }
        }
        activePythonRun_.reset();
    };
    try {
        return translation_.runPythonScript(script, design_->workingDirectory(), scriptPath_, waitServingMainQueue);
    } catch (...) {
        activePythonRun_.reset();
        throw;
    }
}

void CADScriptExecutor::handleCancellation() {
    // Meshing that was cancelled under way leaves the scene's flag to clear here.
    if (auto scene = sceneModel_.lock()) scene->setIsGeneratingMesh(false);
    AppLogger::info(
        AppLogCategory::script, stopRequested_ ? "Script execution stopped by user." : "Script execution cancelled.");
    leaveScriptExecutionMode();
    publish(lastRuntimeError_, std::optional<CADRuntimeError>());
    publish(lastError_, std::optional<std::string>());
    runFailed_ = false;
    lastSuccessfulRun_.reset();
    endRun();
}

void CADScriptExecutor::handleFailure(const std::exception_ptr& error) {
    const CADRuntimeError mapped = CADScriptBackgroundSteps::mapToRuntimeError(error);
    publishRunError(mapped);
    AppLogger::error(AppLogCategory::script, mapped.description());
    leaveScriptExecutionMode();
    lastSuccessfulRun_.reset();
    restoreLastGoodStateIfTorn(mapped);
    endRun();
}

void CADScriptExecutor::restoreLastGoodStateIfTorn(const CADRuntimeError&) {}

void CADScriptExecutor::leaveScriptExecutionMode() {
    if (const auto sketchModel = executor_->sketchModel()) sketchModel->setScriptExecutionMode(false);
}

void CADScriptExecutor::endRun() {
    publish(isExecutingScript_, false);
    stopRequested_ = false;
}

void CADScriptExecutor::publishRunError(const CADRuntimeError& error) {
    runFailed_ = true;
    publish(lastRuntimeError_, std::optional<CADRuntimeError>(error));
    publish(lastError_, std::optional<std::string>(error.description()));
}

void CADScriptExecutor::checkCancellation() const {
    if (runTask_ && runTask_->isCancelled()) throw RunCancelled{};
}

void CADScriptExecutor::yieldToMainQueue() { MainQueue::drain(); }

}  // namespace brenmoor
