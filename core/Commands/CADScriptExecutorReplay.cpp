// The full replay: the model is cleared and every command of the run is
// executed in order, with the component commands routed here.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/ProfileMs.hpp"
#include "Utilities/WorkStop.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace {

std::size_t namedCommandCount(const std::vector<CADCommand>& commands) {
    return static_cast<std::size_t>(
        std::ranges::count_if(commands, [](const CADCommand& command) { return command.producedName().has_value(); }));
}

}  // namespace

void CADScriptExecutor::startReplay(const std::shared_ptr<Run>& run) {
    run->stepStart = ProfileClock::now();
    runMutatedModel_ = true;
    run->literalDimensions.clear();
    run->clearedLoggerLines = run->clearCommands && executor_->execution().sketchModel();
    run->originalSketchIndex = prepareForReplay(run->clearCommands);
    reserveForNames(namedCommandCount(*run->commands));
    executor_->abandonDeferredSolve();
    if (defersConstraintSolves_) executor_->setDefersConstraintSolves(true);
    componentFrames_.clear();
    scanComponentBlocks(*run);
    componentFramesReusedLastRun_ = 0;
    componentFramesRebuiltLastRun_ = 0;
    run->loopStart = ProfileClock::now();
    post(run, [this, run] { replayNextCommand(run); });
}

// One command per step: what the command posted runs before the next one,
// and a stop arrives between any two.
void CADScriptExecutor::replayNextCommand(const std::shared_ptr<Run>& run) {
    checkCancellation();
    if (run->nextCommand == run->commands->size()) {
        finishFullReplay(run);
        return;
    }
    const CADCommand& command = (*run->commands)[run->nextCommand++];
    const auto start = ProfileClock::now();
    CADCommandExecutor& current = run->currentFrame ? *run->currentFrame->executor : *executor_;
    const auto next = [this, run, kind = command.kind(), start] {
        addOperationTime(*run, kind, start);
        post(run, [this, run] { replayNextCommand(run); });
    };
    if (startInBackground(run, current, command, next, [](const RunStep& step) { step(); })) return;
    if (!route(*run, command)) {
        post(run, [this, run] { replayNextCommand(run); });
        return;
    }
    if (&current == executor_.get() && command.is<CADCommand::Constraint>()) {
        if (const auto& literal = executor_->execution().lastLiteralDimension())
            run->literalDimensions.emplace(run->nextCommand - 1, *literal);
    }
    next();
}

void CADScriptExecutor::addOperationTime(Run& run, CADCommand::Case kind, std::chrono::steady_clock::time_point start) {
    auto& total = run.totals[static_cast<std::size_t>(kind)];
    total.milliseconds += std::chrono::duration<double, std::milli>(ProfileClock::now() - start).count();
    total.calls += 1;
}

bool CADScriptExecutor::startInBackground(const std::shared_ptr<Run>& run, CADCommandExecutor& executor,
                                          const CADCommand& command, RunStep then,
                                          std::function<void(const RunStep&)> wrap) {
    auto part = executor.beginInBackground(command);
    if (!part) return false;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    run->backgroundStop = stop;
    run->afterBackground = [this, run, finish = std::move(part->finish), then = std::move(then),
                            wrap = std::move(wrap)] {
        wrap([&] {
            checkCancellation();
            finish();
            then();
        });
    };
    // The window stays responsive meanwhile, and a stop sets the flag the
    // worker looks at (interruptRun), ending the run without waiting for it.
    WorkerPool::shared().async([work = std::move(part->work), stop, runStop = run->task->stop(),
                                weakSelf = weak_from_this(), weakRun = std::weak_ptr<Run>(run)] {
        {
            const WorkStop::Scope scope(runStop);
            work(*stop);
        }
        if (stop->load()) return;
        MainQueue::post([weakSelf, weakRun] {
            const auto self = weakSelf.lock();
            const auto run = weakRun.lock();
            if (!self || !run) return;
            self->advance(run, [&run] {
                run->backgroundStop.reset();
                std::exchange(run->afterBackground, nullptr)();
            });
        });
    });
    return true;
}

void CADScriptExecutor::finishFullReplay(const std::shared_ptr<Run>& run) {
    executor_->setDefersConstraintSolves(false);
    // A block without its end marker ends with the list, uncached.
    finishOpenComponentFrame(*run);
    pruneComponentFrameCache(*run);
    AppLogger::debug(AppLogCategory::script, "[PROFILE]   replay command loop: " + profileMs(run->loopStart) +
                                                 " over " + std::to_string(run->commands->size()) + " cmds");
    logOperationTotals(run->totals);
    finishReplay(run->originalSketchIndex, run->clearCommands, run->script);
    AppLogger::debug(AppLogCategory::script, "[PROFILE] executeFullReplay TOTAL: " + profileMs(run->stepStart));
    lastRunUsedIncremental_ = false;
    lastRunUsedIncrementalSolve_ = false;
    AppLogger::info(AppLogCategory::script, "Script executed successfully.");
    post(run, [this, run] { finalize(run); });
}

bool CADScriptExecutor::route(Run& run, const CADCommand& command) {
    using C = CADCommand;
    // Instances and mates read the geometry placed so far; like a command
    // handler's error, a component step's names the script line.
    const auto componentStep = [&](auto&& step) -> bool {
        executor_->settleDeferredSolve();
        try {
            return step();
        } catch (const CADRuntimeError& error) {
            if (!command.scriptLine() || error.kind() != CADRuntimeError::Kind::validation) throw;
            throw CADRuntimeError::validation("Script line " + std::to_string(*command.scriptLine()) + ": " +
                                              error.message());
        } catch (const CADCommandError& error) {
            if (!command.scriptLine() || error.kind() != CADCommandError::Kind::executionFailed) throw;
            throw CADRuntimeError::execution("Script line " + std::to_string(*command.scriptLine()) + ": " +
                                             error.message());
        }
    };
    // A step that always counts its time.
    const auto componentAction = [&](auto&& action) {
        return componentStep([&] {
            action();
            return true;
        });
    };
    switch (command.kind()) {
        case C::Case::componentBegin:
            return componentStep([&] { return beginComponentBlock(run, command.as<C::ComponentBegin>()); });
        case C::Case::componentExport:
            return componentStep([&] {
                const auto& exported = command.as<C::ComponentExport>();
                if (ComponentFrame* const frame = run.currentFrame.get()) {
                    if (auto warning =
                            frame->exportBody(exported.bodyName, exported.exportName, command.scriptLine())) {
                        reportComponentWarning(*warning);
                    }
                }
                return true;
            });
        case C::Case::componentExportPoint:
            return componentStep([&] {
                const auto& exported = command.as<C::ComponentExportPoint>();
                if (ComponentFrame* const frame = run.currentFrame.get()) {
                    frame->exportedPoints.push_back({exported.anchorName, exported.pointName});
                }
                return true;
            });
        case C::Case::componentEnd: return componentAction([&] { endComponentBlock(run); });
        case C::Case::instance:
            return componentAction([&] { createComponentInstance(command.as<C::Instance>(), run.currentFrame.get()); });
        // Mates act on the document, also inside a block.
        case C::Case::mateCoincident: return componentAction([&] { executeMate(command.as<C::MateCoincident>()); });
        case C::Case::mateAlign: return componentAction([&] { executeMateAlign(command.as<C::MateAlign>()); });
        case C::Case::mate: return componentAction([&] { executeSolvedMate(command.as<C::Mate>()); });
        case C::Case::point3D:
        case C::Case::point2D:
        case C::Case::circleTangentPoint:
        case C::Case::ellipseTangentPoint:
        case C::Case::line3D:
        case C::Case::line2D:
        case C::Case::circle3D:
        case C::Case::circle2D:
        case C::Case::ellipse3D:
        case C::Case::ellipse2D:
        case C::Case::spline2D:
        case C::Case::arc2D:
        case C::Case::plane:
        case C::Case::withSketch:
        case C::Case::scalarVariable:
        case C::Case::constraint:
        case C::Case::mergePoints:
        case C::Case::updateObjects:
        case C::Case::labelOffset:
        case C::Case::extrude:
        case C::Case::revolve:
        case C::Case::loft:
        case C::Case::multiLoft:
        case C::Case::boolean:
        case C::Case::offset:
        case C::Case::transformBody:
        case C::Case::setExport:
        case C::Case::setColor:
        case C::Case::setCellSize:
        case C::Case::deleteBody:
        case C::Case::createSketchPlane:
        case C::Case::section:
        case C::Case::project:
        case C::Case::projectPoint:
        case C::Case::trim:
        case C::Case::fillet:
        case C::Case::mirror:
        case C::Case::comment:
        case C::Case::ensureConvergence: {
            CADCommandExecutor& current = run.currentFrame ? *run.currentFrame->executor : *executor_;
            current.execute(command);
            return true;
        }
    }
    std::abort();  // every case returns above
}

// Slowest operation first.
void CADScriptExecutor::logOperationTotals(const OperationTotals& totals) {
    std::vector<std::size_t> ranked;
    for (std::size_t kind = 0; kind < totals.size(); ++kind) {
        if (totals[kind].calls > 0) ranked.push_back(kind);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return totals[a].milliseconds > totals[b].milliseconds; });
    for (const std::size_t kind : ranked) {
        AppLogger::debug(AppLogCategory::script, "[PROFILE]     op " + caseName(static_cast<CADCommand::Case>(kind)) +
                                                     ": " + NumericFormatting::fixed(totals[kind].milliseconds, 0) +
                                                     "ms total over " + std::to_string(totals[kind].calls) + " calls");
    }
}

int CADScriptExecutor::prepareForReplay(bool clearCommands) {
    // The replay binds every name again, as a first run does: a name the
    // script no longer defines must not find an object of an earlier run.
    executor_->context().reset();
    executor_->execution().forgetElementOrigins();
    const auto sketchModel = executor_->execution().sketchModel();
    if (!sketchModel) return 0;
    if (clearCommands) {
        sketchModel->clearAllGeometry();
    } else {
        sketchModel->clearGeometryOnly();
    }
    // Replayed commands are not new edits: the script already holds them.
    sketchModel->setScriptExecutionMode(true);
    sketchModel->ensureOriginPointExists();
    sketchModel->sync2Dto3D();
    registerOriginPointsInContext(sketchModel->content());
    executor_->context().refreshStandardPlanes();
    return sketchModel->currentSketchIndex();
}

// A long script's names fill several tables; made their final size at once,
// they are not rehashed and copied over and over on the way there, and the
// run never holds an outgrown table beside its successor. The tables already
// hold the standard planes and origins: room is made beyond those, or the
// last few names would double a table.
void CADScriptExecutor::reserveForNames(std::size_t count) {
    executor_->context().reserveMoreSymbols(count);
    executor_->execution().reserveForMoreNamedCommands(count);
    const auto sketchModel = executor_->execution().sketchModel();
    if (!sketchModel || !sketchModel->commandLogger()) return;
    sketchModel->commandLogger()->symbolRegistry().reserveMoreNames(count);
}

// Scripts name a plane's origin "origin_<plane>", e.g. origin_xy.
void CADScriptExecutor::registerOriginPointsInContext(const CommandSketchContent& content) {
    for (const auto& [name, point] : content.allOriginPointsByName()) executor_->context().setVariable(name, point);
}

void CADScriptExecutor::finishReplay(int originalSketchIndex, bool clearCommands, const std::string& script) {
    const auto sketchModel = executor_->execution().sketchModel();
    if (!sketchModel) return;
    const auto start = ProfileClock::now();
    sketchModel->finishScriptReplay(originalSketchIndex, clearCommands, script);
    // After the logger reloaded the script's lines, so the names stick.
    executor_->constraints().syncVariablesToCommandLogger();
    sketchModel->setScriptExecutionMode(false);
    AppLogger::debug(
        AppLogCategory::script, "[PROFILE]   finishScriptReplay (+area detect all planes): " + profileMs(start));
}

}  // namespace brenmoor
