#include "Sketch/Tools/SketchStrictLogging.hpp"

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandLoggerError.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor::SketchStrictLogging {

bool performStrictCommandLogging(SketchModel& model, const std::string& context, const std::function<void()>& rollback,
                                 const std::function<void()>& body) {
    if (!model.replay().isUILoggingEnabled()) return true;
    auto& logger = *model.commandLogger();
    // The script as it stood, to put back whole: definitions written before
    // the failing line would otherwise name elements the sketch never gets.
    const auto linesBefore = logger.commands();
    const std::string textBefore = logger.scriptBuffer().scriptText();
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        if (logger.commands() != linesBefore) logger.reloadScriptCommands(textBefore);
        const CADCommandLoggerError converted = CADCommandLoggerError::from(error);
        logger.recordError(converted);
        AppLogger::log(
            AppLogLevel::error, AppLogCategory::command, "While handling " + context + ": " + converted.description());
    }
    if (rollback) rollback();
    model.didChange.markChanged();
    return false;
}

}  // namespace brenmoor::SketchStrictLogging
