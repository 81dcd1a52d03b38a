// The constraint commands' hand-over of the script's names to the command
// logger after a run.

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/ConstraintCommands.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

// Hands the names a script defined, and the origins of its elements, to the command logger.
// Without a sketch model it logs a warning and leaves. Otherwise the sync service works on the
// command context, the sketch model and the design, and the count it returns goes into the closing
// log line.
void ConstraintCommands::syncVariablesToCommandLogger() {
    const auto model = execution_.sketchModel();
    if (!model) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::command,
                       "syncVariablesToCommandLogger skipped because no sketch model is attached.");
        return;
    }
    AppLogger::log(AppLogLevel::info, AppLogCategory::command,
                   "Syncing script variables to command logger via 3D object matching...");
    const auto design = context_.design();
    const int count = variableSyncService_.sync(context_, *model, design.get());
    // The logger is optional even when a model is attached; without one the origins are skipped
    // and the count is still logged.
    if (const auto logger = model->commandLogger())
        logger->sketchEdits().setElementOrigins(execution_.elementOrigins());
    AppLogger::log(AppLogLevel::info, AppLogCategory::command,
                   "Synced " + std::to_string(count) + " script variables to command logger");
}

}  // namespace brenmoor
