// The full replay: the model is cleared and every command of the run is
// executed in order, with the component commands routed here.
#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/ProfileMs.hpp"

namespace brenmoor {

void CADScriptExecutor::executeFullReplay(const std::vector<CADCommand>& commands, const std::string& script,
                                          bool clearCommands) {
    runMutatedModel_ = true;
    const int originalSketchIndex = prepareForReplay(clearCommands);
    yieldToMainQueue();

    OperationTotals totals{};
    const auto loopStart = ProfileClock::now();
    for (const CADCommand& command : commands) {
        checkCancellation();
        const auto start = ProfileClock::now();
        route(command);
        auto& total = totals[static_cast<std::size_t>(command.kind())];
        total.milliseconds += std::chrono::duration<double, std::milli>(ProfileClock::now() - start).count();
        total.calls += 1;
        yieldToMainQueue();
    }
    AppLogger::debug(AppLogCategory::script, "[PROFILE]   replay command loop: " + profileMs(loopStart) + " over " +
                                                 std::to_string(commands.size()) + " cmds");
    logOperationTotals(totals);
    finishReplay(originalSketchIndex, clearCommands, script);
}

// Component blocks run where they stand, in the main design, until scripts
// can place instances of them.
void CADScriptExecutor::route(const CADCommand& command) {
    switch (command.kind()) {
        case CADCommand::Case::componentBegin:
        case CADCommand::Case::componentExport:
        case CADCommand::Case::componentExportPoint:
        case CADCommand::Case::componentEnd: return;
        case CADCommand::Case::instance:
        case CADCommand::Case::mateCoincident:
        case CADCommand::Case::mateAlign:
        case CADCommand::Case::mate: {
            auto error = CADCommandError::notImplemented("component instances");
            error.setScriptLine(command.scriptLine());
            throw error;
        }
        default: executor_->execute(command);
    }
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
    const auto sketchModel = executor_->sketchModel();
    if (!sketchModel) {
        executor_->refreshStandardPlanes();
        return 0;
    }
    if (clearCommands) {
        sketchModel->clearAllGeometry();
    } else {
        sketchModel->clearGeometryOnly();
    }
    // Replayed commands are not new edits: the script already holds them.
    sketchModel->setScriptExecutionMode(true);
    sketchModel->ensureOriginPointExists();
    sketchModel->sync2Dto3D();
    registerOriginPointsInContext(*sketchModel);
    executor_->refreshStandardPlanes();
    return sketchModel->currentSketchIndex();
}

// Scripts name a plane's origin "origin_<plane>", e.g. origin_xy.
void CADScriptExecutor::registerOriginPointsInContext(const CommandSketchModel& sketchModel) {
    for (const auto& [name, point] : sketchModel.allOriginPointsByName()) executor_->setVariable(name, point);
}

void CADScriptExecutor::finishReplay(int originalSketchIndex, bool clearCommands, const std::string& script) {
    const auto sketchModel = executor_->sketchModel();
    if (!sketchModel) return;
    const auto start = ProfileClock::now();
    sketchModel->finishScriptReplay(originalSketchIndex, clearCommands, script);
    // After the logger reloaded the script's lines, so the names stick.
    executor_->syncVariablesToCommandLogger();
    sketchModel->setScriptExecutionMode(false);
    AppLogger::debug(
        AppLogCategory::script, "[PROFILE]   finishScriptReplay (+area detect all planes): " + profileMs(start));
}

}  // namespace brenmoor
