#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CompletedRun.hpp"
#include "Commands/ComponentFrame.hpp"
#include "Commands/ComponentSpanScanner.hpp"
#include "Commands/ExecutionPlan.hpp"
#include "Commands/PythonTranslationStep.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Meshing/BodyMeshRoad.hpp"
#include "Utilities/ChangeSignal.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

class Body;
class BodyMeshCache;
class BodyMeshGenerationCoordinator;
class CADCommandExecutor;
class CommandExecutionContext;
class CommandSketchContent;
class CommandSketchModel;
class ComponentInstanceBody;
class Design;
class InstancePart;
class Point3D;
class PythonRun;
struct BodyMeshGenerationJob;
struct BodyMeshGenerationResult;

// What a restore runs again: the text a good run was given.
struct LastGoodScript {
    std::string script;
    bool translateThroughPython = true;
};

// How a run ended, as its completion callback learns it once.
struct ScriptRunEnd {
    // No error text was published (a stopped run publishes none); false
    // for a refused request.
    bool succeeded = false;
    bool cancelled = false;
};
using ScriptRunCompletion = std::function<void(const ScriptRunEnd& end)>;

// The handle of a run; cancelling it stops the run at its next checkpoint
// (a step, or a check in the long loops of the step under way) and ends the
// Python child or the mesh jobs it is waiting for. Any thread may cancel.
// A task made with a parent stop (the command line's) is cancelled by it too.
class ScriptExecutionTask {
public:
    explicit ScriptExecutionTask(std::shared_ptr<const WorkStop> parent = nullptr)
        : stop_(std::make_shared<WorkStop>(std::move(parent))) {}
    void cancel();
    bool isCancelled() const { return cancelled_ || stop_->isRequested(); }
    // What the run's work checks; asked for by cancel.
    const std::shared_ptr<WorkStop>& stop() const { return stop_; }
    // Runs on the cancelling thread when the task is cancelled (at once when
    // it already is); the executor hands it the run's interruption.
    void setCancellationHandler(std::function<void()> handler);

private:
    std::atomic<bool> cancelled_{false};
    const std::shared_ptr<WorkStop> stop_;
    std::mutex mutex_;
    std::function<void()> handler_;
};

// Runs a document's script into the document's model: Python prints the
// command text, which is parsed and validated on a worker and replayed
// command by command into the design; every failure ends in the published
// error fields and the log, never in an exception.
//
// Main thread only. A run is a chain of steps posted to MainQueue (Python,
// parsing and validation, one step per replayed command, finalization and
// meshing, recording), each posted when the work before it has finished off
// the main thread; nothing waits. Between two steps the main queue serves
// everything else, so a stop or a second run request arrives in the middle of
// a run: the second request is refused and the stop cancels the run at its
// next step. Every run ends in exactly one call of its completion callback.
//
// Observable: a change of a published property (isExecutingScript,
// isGeneratingMesh, lastError, lastRuntimeError, lastWarning,
// wholeModelRevision) is announced by didChange after the turn.
class CADScriptExecutor : public std::enable_shared_from_this<CADScriptExecutor> {
public:
    // The sketch model is held without owning it; a headless run may have
    // none. `bodyMeshCache` null: a new empty cache.
    static std::shared_ptr<CADScriptExecutor> create(const std::shared_ptr<Design>& design,
                                                     std::weak_ptr<CommandSketchModel> sketchModel,
                                                     std::shared_ptr<BodyMeshGenerationCoordinator> coordinator,
                                                     std::shared_ptr<BodyMeshCache> bodyMeshCache = nullptr,
                                                     PythonTranslationStep::ResourceFolderLookup pythonResources = {});
    ~CADScriptExecutor();
    CADScriptExecutor(const CADScriptExecutor&) = delete;
    CADScriptExecutor& operator=(const CADScriptExecutor&) = delete;

    ChangeSignal didChange;

    // ---- Published state ----
    bool isExecutingScript() const { return isExecutingScript_; }
    // Whether a run's batch of meshes is under way.
    bool isGeneratingMesh() const { return isGeneratingMesh_; }
    // Counts the times the model changed as a whole under the executor: a
    // run's replay once its meshes are prepared, the transformed bodies given
    // their sources' meshes, an instance placed and its meshes assigned. A
    // view of the whole model (planes, sketches, bodies) shows it again when
    // the count moves.
    std::uint64_t wholeModelRevision() const { return wholeModelRevision_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    const std::optional<CADRuntimeError>& lastRuntimeError() const { return lastRuntimeError_; }
    const std::optional<std::string>& lastWarning() const { return lastWarning_; }
    // Whether the last run to end was ended by stopExecution: a stopped
    // run publishes no error, so a watcher cannot tell it from a success.
    bool lastRunWasStopped() const { return lastRunWasStopped_; }
    // How many runs have ended, in any way: a watcher that looks once per
    // turn still learns of a run that began and ended within one turn.
    std::uint64_t endedRunCount() const { return endedRunCount_; }

    // ---- Runs ----
    // Returns at once; the run starts from the main queue. Its handle
    // replaces the previous one in scriptExecutionTask without cancelling it.
    void executeScript(const std::string& script, bool clearCommands);
    // The same for a Python script, then `completion`: returns at once, and
    // the completion runs on the main thread when the run is over, meshing
    // included.
    void executeScriptThen(const std::string& script, bool clearCommands, ScriptRunCompletion completion);
    // The same with the choice whether the script is Python or already
    // command text. A request while a run is in progress is refused: its
    // completion runs at once, not succeeded.
    void execute(const std::string& script, bool clearCommands, bool translateThroughPython,
                 ScriptRunCompletion completion);
    // While a run is in progress: stops it at its next step, ends its
    // Python child and cancels the mesh jobs. Otherwise nothing.
    void stopExecution();

    // Every run also stops when `stop` is asked for (the command line's
    // signals), from any thread, even in the middle of a step.
    void setStopParent(std::shared_ptr<const WorkStop> stop) { stopParent_ = std::move(stop); }

    // The next run runs Python again and replays everything.
    void resetRunHistory();
    // The next run replays everything; the translation cache survives.
    void invalidateIncrementalCache() { lastSuccessfulRun_.reset(); }

    // Called on the main thread as each fresh mesh of a run's finalization
    // arrives, with how many of its meshing jobs have finished and their
    // number (progress for the command line).
    using MeshResultObserver =
        std::function<void(const BodyMeshGenerationResult& result, std::size_t finished, std::size_t total)>;
    void setMeshResultObserver(MeshResultObserver observer) { meshResultObserver_ = std::move(observer); }

    // On: finalization meshes only the exported bodies and the bodies their
    // meshes are made from (the sources of exported transformed bodies), as
    // a render that writes nothing else needs; hidden bodies keep their
    // fields. Off (the default): every body, as a window that shows them.
    void setMeshesExportedBodiesOnly(bool only) { meshesExportedBodiesOnly_ = only; }

    // On (the default), a full replay's constraint commands leave their solve
    // to the first command that reads the geometry (see CADCommandExecutor's
    // setDefersConstraintSolves). Off, each solves at once: the comparison.
    void setDefersConstraintSolves(bool defers) { defersConstraintSolves_ = defers; }

    // The path Python's tracebacks name for the script ("<untitled>" until set).
    void setScriptPath(std::string path) { scriptPath_ = std::move(path); }
    const std::string& scriptPath() const { return scriptPath_; }

    // ---- State ----
    CADCommandExecutor& executor() { return *executor_; }
    const std::shared_ptr<Design>& design() const { return design_; }
    const std::shared_ptr<BodyMeshGenerationCoordinator>& bodyMeshGenerationCoordinator() const {
        return bodyMeshGenerationCoordinator_;
    }
    const std::shared_ptr<BodyMeshCache>& bodyMeshCache() const { return bodyMeshCache_; }
    const std::shared_ptr<ScriptExecutionTask>& scriptExecutionTask() const { return scriptExecutionTask_; }
    const std::optional<CompletedRun>& lastSuccessfulRun() const { return lastSuccessfulRun_; }
    const std::optional<LastGoodScript>& lastGoodScript() const { return lastGoodScript_; }
    bool isRestoringLastGoodScript() const { return isRestoringLastGoodScript_; }
    bool runMutatedModel() const { return runMutatedModel_; }

    PythonTranslationStep& pythonTranslationStep() { return translation_; }
    // Keeps a Python ready for the next run (the window): see PythonTranslationStep.
    void setKeepsPythonWarm(bool keep);
    bool pythonTranslationCacheEnabled() const { return translation_.pythonTranslationCacheEnabled(); }
    void setPythonTranslationCacheEnabled(bool enabled) { translation_.setPythonTranslationCacheEnabled(enabled); }
    // Off: every run is a full replay.
    bool incrementalExecutionEnabled() const { return incrementalExecutionEnabled_; }
    void setIncrementalExecutionEnabled(bool enabled) { incrementalExecutionEnabled_ = enabled; }
    bool lastRunUsedIncremental() const { return lastRunUsedIncremental_; }
    bool lastRunUsedIncrementalSolve() const { return lastRunUsedIncrementalSolve_; }

    // ---- Components ----
    // The frames of the current (or last) run, by component name.
    const std::map<std::string, std::shared_ptr<ComponentFrame>>& componentFrames() const { return componentFrames_; }
    // The warnings of the last run's solves that ended short of a solution,
    // the document's first, then each frame's under its name.
    std::vector<std::string> unsolvedSketches() const;
    // Frames taken from the cache and frames built into it by the last full replay.
    int componentFramesReusedLastRun() const { return componentFramesReusedLastRun_; }
    int componentFramesRebuiltLastRun() const { return componentFramesRebuiltLastRun_; }
    // The built components, by name.
    std::vector<ComponentSummary> componentSummaries() const;
    // Places an instance of a built component into the document and writes
    // its script line; warns and changes nothing when the component is not
    // built or exports no field. Nothing while a run is in progress. The
    // steps act in the order the line reads them back: scale, rotate (about
    // the component's origin), mirror, then translate.
    void placeComponentInstance(const std::string& componentName, const std::vector<BodyTransformSpec>& specs);

private:
    CADScriptExecutor(const std::shared_ptr<Design>& design, std::weak_ptr<CommandSketchModel> sketchModel,
                      std::shared_ptr<BodyMeshGenerationCoordinator> coordinator,
                      std::shared_ptr<BodyMeshCache> bodyMeshCache,
                      PythonTranslationStep::ResourceFolderLookup pythonResources);

    // Accumulated milliseconds and calls by command case.
    struct OperationTotal {
        double milliseconds = 0;
        int calls = 0;
    };
    using OperationTotals = std::array<OperationTotal, CADCommand::caseCount>;

    // The run in progress: what it was asked, and what its steps hand on.
    using RunStep = std::function<void()>;
    struct Run {
        std::string script;
        bool clearCommands = false;
        bool translateThroughPython = false;
        std::shared_ptr<ScriptExecutionTask> task;
        ScriptRunCompletion completion;
        std::shared_ptr<std::vector<CADCommand>> commands;
        ExecutionPlan plan;
        std::size_t nextCommand = 0;
        // By command index, the dimensions given as plain numbers: found by
        // the replay, or kept from the last run by a path on the live model.
        std::unordered_map<std::size_t, LiteralDimension> literalDimensions;
        // The mesh jobs are under way: a stop ends the run without waiting
        // for the generator calls still running.
        bool awaitingMeshes = false;
        // Set to stop the long part of a command running on a worker; none
        // while no such part runs. The run ends on a stop without waiting for it.
        std::shared_ptr<std::atomic<bool>> backgroundStop;
        // What follows that part on the main thread. Kept here, not by the
        // worker, so that no model object is released off the main thread
        // or after the program's end when a stopped worker finishes late.
        RunStep afterBackground;
        // The full replay emptied the logger's lines; a failure puts the
        // run's script back there.
        bool clearedLoggerLines = false;
        int originalSketchIndex = 0;
        OperationTotals totals{};
        std::chrono::steady_clock::time_point stepStart;
        std::chrono::steady_clock::time_point loopStart;
        // The component block whose commands run now, if any, and the names
        // that instance commands of the run use.
        std::shared_ptr<ComponentFrame> currentFrame;
        std::unordered_set<std::string> instancedNames;
        // The blocks by component name, with the hashes of their commands;
        // a name with several blocks has neither.
        std::map<std::string, ComponentSpanScanner::Span> componentSpans;
        std::map<std::string, std::int64_t> componentSpanHashes;
        // The next run's Python starts once the run has ended.
        std::shared_ptr<void> warmStartHold;
    };

    void execute(const std::string& script, bool clearCommands, bool translateThroughPython,
                 const std::shared_ptr<ScriptExecutionTask>& task, ScriptRunCompletion completion);
    // A cancellation of the run's task interrupts what the run waits for.
    void armCancellation(const std::shared_ptr<Run>& run);
    // Runs a step of `run` while it is the run in progress (a step of a run
    // that has ended is dropped); its failure or cancellation ends the run.
    void advance(const std::shared_ptr<Run>& run, const RunStep& step);
    // The same from the main queue.
    void post(const std::shared_ptr<Run>& run, RunStep step);

    // The steps of the run pipeline, in order.
    void startRun(const std::shared_ptr<Run>& run);
    void translate(const std::shared_ptr<Run>& run);
    void parse(const std::shared_ptr<Run>& run, std::string commandText);
    void validate(const std::shared_ptr<Run>& run);
    // Signatures, plan and the path it takes.
    void planAndExecute(const std::shared_ptr<Run>& run);
    void startReplay(const std::shared_ptr<Run>& run);
    void replayNextCommand(const std::shared_ptr<Run>& run);
    // Starts the long part of `command` on a worker when it has one; its
    // finishing half and then `then` run as a step of the run, through
    // `wrap` (a path's own failure handling). False: execute it whole.
    bool startInBackground(const std::shared_ptr<Run>& run, CADCommandExecutor& executor, const CADCommand& command,
                           RunStep then, std::function<void(const RunStep&)> wrap);
    static void addOperationTime(Run& run, CADCommand::Case kind, std::chrono::steady_clock::time_point start);
    void finishFullReplay(const std::shared_ptr<Run>& run);
    void finalize(const std::shared_ptr<Run>& run);
    // `batch` none: no mesh was pending.
    void finishMeshing(const std::shared_ptr<Run>& run, const std::shared_ptr<const BodyMeshRoad::Batch>& batch,
                       std::vector<BodyMeshGenerationResult> results);
    void recordRun(const std::shared_ptr<Run>& run);

    // The incremental paths: the changed body commands on the live model
    // after removing the bodies they define, or the edited values written
    // and solved again. A failure other than a stop replays fully.
    void startIncrementalBodies(const std::shared_ptr<Run>& run);
    void executeNextDirtyCommand(const std::shared_ptr<Run>& run);
    void startIncrementalSolve(const std::shared_ptr<Run>& run);
    void applyNextValueEdit(const std::shared_ptr<Run>& run);
    void applyValueEdit(const CADCommand& edit);
    void applyLiteralEdits(const std::vector<ExecutionPlan::LiteralEdit>& literals);
    void finishIncrementalSolve(const std::shared_ptr<Run>& run);
    // Runs a step of an incremental path; its failure escalates (`failureLead`
    // starts the warning), a cancellation ends the run.
    void incrementalStep(const std::shared_ptr<Run>& run, const char* failureLead, const RunStep& step);
    void finishIncrementalRun(const std::shared_ptr<Run>& run, bool bodies);
    // Removes the first body of the name, its symbol and the symbols of its corners.
    void removeBodyAndItsNames(const std::string& name);
    // Rebuilt bodies go back to the place of their command among the others.
    void orderBodiesByCommands(const std::vector<CADCommand>& commands);
    // A re-solve starts from the live solution, a replay from the script's
    // positions: with free degrees of freedom they settle apart.
    bool hasFreeDegreesOfFreedom() const;
    // The sorted names of the design's bodies, joined by ",".
    std::string incrementalFingerprint() const;
    static bool isCancellation(const std::exception_ptr& error);
    // Ends the Python child and the mesh jobs the run in progress waits for.
    void interruptRun();
    void handleCancellation();
    void handleFailure(const std::exception_ptr& error);
    // Ends the failed run in progress; when it had begun changing the model,
    // first runs the last good script again (without touching the logger's
    // lines) and adds the outcome to the run's error.
    void restoreLastGoodStateIfTorn(const CADRuntimeError& error);
    void finishRestore(const std::shared_ptr<Run>& failed, const CADRuntimeError& error, bool stopped);
    // A run that ends early leaves the sketch model's script mode.
    void leaveScriptExecutionMode();
    // Publishes the end and calls the run's completion once.
    void endRun(bool cancelled);

    // Throws the cancellation when the run's task was cancelled.
    void checkCancellation() const;

    // The replay's two ends on the sketch model.
    // Returns the sketch index to come back to.
    int prepareForReplay(bool clearCommands);
    // Room in the run's tables of names for count naming commands.
    void reserveForNames(std::size_t count);
    void registerOriginPointsInContext(const CommandSketchContent& content);
    void finishReplay(int originalSketchIndex, bool clearCommands, const std::string& script);
    // Executes one command where it belongs: component commands here, the
    // rest by the current frame's executor or the document's. False when it
    // skipped an unchanged component block, which counts no time.
    bool route(Run& run, const CADCommand& command);
    // The instanced names, blocks and block hashes of the run's commands.
    static void scanComponentBlocks(Run& run);
    // At a block's begin marker: nothing for a component no instance uses,
    // else the cached frame (skipping the block) or a new current frame.
    bool beginComponentBlock(Run& run, const CADCommand::ComponentBegin& begin);
    void endComponentBlock(Run& run);
    // Logged, and kept among the run's warnings.
    void reportComponentWarning(const std::string& warning);
    void finishOpenComponentFrame(Run& run);
    // Keeps the cached frames of components this run instances and hashed.
    void pruneComponentFrameCache(const Run& run);

    // ---- Instances (CADScriptExecutorInstances.cpp) ----
    // `into`: the frame whose block holds the command, null at the top level.
    void createComponentInstance(const CADCommand::Instance& command, ComponentFrame* into);
    // Later transforms act on the result of earlier ones, in world coordinates.
    Eigen::Matrix4d composedInstanceMatrix(const std::vector<BodyTransformSpec>& specs) const;
    static std::vector<std::shared_ptr<InstancePart>> buildInstanceParts(const ComponentFrame& frame,
                                                                         const std::string& instanceName,
                                                                         const Eigen::Matrix4d& matrix,
                                                                         const std::vector<BodyTransformSpec>& specs,
                                                                         bool shouldExport);
    // The instance with its parts and anchors, added to the target design and
    // bound under its name.
    std::shared_ptr<ComponentInstanceBody> addInstance(const ComponentFrame& frame, const std::string& name,
                                                       const std::vector<BodyTransformSpec>& specs,
                                                       const Eigen::Matrix4d& matrix,
                                                       std::vector<std::shared_ptr<InstancePart>> parts,
                                                       const std::shared_ptr<Design>& targetDesign,
                                                       CADCommandExecutor& targetExecutor);
    static void resolveInstanceAnchors(const ComponentFrame& frame, const std::string& instanceName,
                                       ComponentInstanceBody& body, const std::shared_ptr<Design>& targetDesign,
                                       CADCommandExecutor& targetExecutor);

    // ---- Mates (CADScriptExecutorMates.cpp) ----
    std::shared_ptr<Point3D> resolveMateTarget(const std::string& name) const;
    std::shared_ptr<ComponentInstanceBody> findMatedInstance(const std::string& name) const;
    const ComponentFrame& builtFrameOf(const ComponentInstanceBody& instance) const;
    void executeMate(const CADCommand::MateCoincident& command);
    void executeMateAlign(const CADCommand::MateAlign& command);
    void executeSolvedMate(const CADCommand::Mate& command);
    void letAnchorTargetsMoveWithTheirInstances(const std::vector<std::shared_ptr<ComponentInstanceBody>>& mated);
    void reapplyInstanceTransform(ComponentInstanceBody& body, const ComponentFrame& frame,
                                  const Eigen::Matrix4d& matrix);
    static void logOperationTotals(const OperationTotals& totals);

    // Finalization: derived geometry, body recipes and meshes of the
    // replayed model; the run's solver warnings as one published line.
    void publishSolverWarnings();
    std::vector<std::string> framedWarnings(const std::vector<std::string>& (CommandExecutionContext::*warningsOf)()
                                                const) const;
    void solveAssemblyMates();
    // Jobs for the bodies without a mesh, building missing fields on the way.
    std::vector<BodyMeshGenerationJob> collectMeshJobs();
    // Cache hits at once, the rest through the coordinator, whose results
    // go on to finishMeshing; fresh meshes go into the cache there.
    void generateAndAssignMeshes(const std::shared_ptr<Run>& run, std::vector<BodyMeshGenerationJob> jobs);
    // Fresh meshes into the cache and onto their bodies; a count that does
    // not match publishes the run's error. Throws the cancellation when the
    // run was stopped meanwhile.
    void storeMeshResults(const BodyMeshRoad::Batch& batch, const std::vector<BodyMeshGenerationResult>& results);
    // The executor's requests travel the one meshing road.
    BodyMeshRoad meshRoad() const;
    BodyMeshRoad::Assign meshAssigner();
    // Puts the result onto its body (found by id); false when it is gone.
    bool assignMeshResult(const BodyMeshGenerationResult& result);
    // A body with volume whose mesh came out empty fails the run, named.
    void reportEmptyMeshesOfSolidBodies(const std::vector<BodyMeshGenerationResult>& results);
    // Meshes of transformed bodies from their sources' meshes, in list
    // order; true when at least one was built.
    bool resolveTransformedMeshes();
    // The bodies finalization meshes: every one, or only those the export
    // needs (see setMeshesExportedBodiesOnly).
    std::unordered_set<const Body*> bodiesToMesh() const;

    // Published fields change only through these.
    template <typename T>
    void publish(T& field, T value) {
        didChange.assign(field, std::move(value));
    }
    // Publishes an error of the run in progress, which then counts as failed.
    void publishRunError(const CADRuntimeError& error);
    void publishWarning(std::optional<std::string> warning) { publish(lastWarning_, std::move(warning)); }
    void publishWholeModelChange() { publish(wholeModelRevision_, wholeModelRevision_ + 1); }

    std::unique_ptr<CADCommandExecutor> executor_;
    std::shared_ptr<Design> design_;
    std::shared_ptr<BodyMeshGenerationCoordinator> bodyMeshGenerationCoordinator_;
    std::shared_ptr<BodyMeshCache> bodyMeshCache_;
    std::shared_ptr<ScriptExecutionTask> scriptExecutionTask_;
    // The run in progress, and its Python child while one runs.
    std::shared_ptr<Run> run_;
    std::shared_ptr<PythonRun> activePythonRun_;
    bool stopRequested_ = false;
    std::shared_ptr<const WorkStop> stopParent_;
    bool lastRunWasStopped_ = false;
    std::uint64_t endedRunCount_ = 0;
    std::optional<CompletedRun> lastSuccessfulRun_;
    std::optional<LastGoodScript> lastGoodScript_;
    bool isRestoringLastGoodScript_ = false;
    PythonTranslationStep translation_;
    bool runMutatedModel_ = false;
    bool defersConstraintSolves_ = true;
    bool incrementalExecutionEnabled_ = true;
    bool lastRunUsedIncremental_ = false;
    bool lastRunUsedIncrementalSolve_ = false;
    std::map<std::string, std::shared_ptr<ComponentFrame>> componentFrames_;
    struct CachedComponentFrame {
        std::int64_t spanHash = 0;
        std::shared_ptr<ComponentFrame> frame;
    };
    std::map<std::string, CachedComponentFrame> componentFrameCache_;
    int componentFramesReusedLastRun_ = 0;
    int componentFramesRebuiltLastRun_ = 0;
    // Whether the run in progress published an error; a refused request
    // publishes one too, but does not fail the run.
    bool runFailed_ = false;

    MeshResultObserver meshResultObserver_;
    bool meshesExportedBodiesOnly_ = false;
    std::string scriptPath_ = "<untitled>";

    bool isExecutingScript_ = false;
    bool isGeneratingMesh_ = false;
    std::uint64_t wholeModelRevision_ = 0;
    std::optional<std::string> lastError_;
    std::optional<CADRuntimeError> lastRuntimeError_;
    std::optional<std::string> lastWarning_;
};

}  // namespace brenmoor
