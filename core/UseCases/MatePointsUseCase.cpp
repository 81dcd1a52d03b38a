/*
 * Turns two selected points into one coincident-mate script line and replays the whole script with
 * it. performMate asks mateLogLine for the text, which relies on canMate for the preconditions and
 * on targetExpression for the target's script name. If any of these steps gives nothing, the
 * script and the selection stay as they were.
 */
#include "UseCases/MatePointsUseCase.hpp"

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/SketchPlaneCreationUseCase.hpp"
#include "UseCases/UseCaseScene.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

namespace {

const PointSelectionID::Anchor* anchorOf(const PointSelectionID& id) {
    return std::get_if<PointSelectionID::Anchor>(&id.value());
}

}  // namespace

MatePointsUseCase::MatePointsUseCase(std::shared_ptr<SketchModel> sketchModel, std::shared_ptr<UseCaseScene> sceneModel,
                                     std::shared_ptr<CADScriptExecutor> scriptExecutor)
    : sketchModel_(std::move(sketchModel)), sceneModel_(std::move(sceneModel)),
      scriptExecutor_(std::move(scriptExecutor)) {}

bool MatePointsUseCase::canMate(const std::vector<PointSelectionID>& pointIDs) const {
    if (scriptExecutor_->isExecutingScript()) return false;
    return pointIDs.size() == 2 && (anchorOf(pointIDs[0]) || anchorOf(pointIDs[1]));
}

std::optional<std::string> MatePointsUseCase::mateLogLine(const std::vector<PointSelectionID>& pointIDs) const {
    if (!canMate(pointIDs)) return std::nullopt;
    const bool firstIsAnchor = anchorOf(pointIDs[0]) != nullptr;
    // With two anchors selected, the first one supplies the instance and its quoted anchor name,
    // while the second becomes the target. The dereference holds because canMate found at least
    // one anchor.
    const auto& anchor = *anchorOf(firstIsAnchor ? pointIDs[0] : pointIDs[1]);
    auto target = targetExpression(firstIsAnchor ? pointIDs[1] : pointIDs[0]);
    if (!target) return std::nullopt;
    return "cad.mate_coincident(" + anchor.instanceName + ", " +
           CADCommandSerializer::pythonStringLiteral(anchor.anchorName) + ", " + *target + ")";
}

void MatePointsUseCase::performMate(const std::vector<PointSelectionID>& pointIDs) {
    auto line = mateLogLine(pointIDs);
    if (!line) return;
    auto& logger = *sketchModel_->commandLogger();
    // The line must be in the logger before its text is read, since scriptText() is what the run
    // receives.
    logger.appendRawCommand(*line);
    scriptExecutor_->executeScript(logger.scriptText(), false);
    sceneModel_->clearPointSelection();
    sceneModel_->updatePointHighlights();
}

// The target as the script spells it: a topology name in dot notation, an anchor as
// instance.anchor, or a sketch point by its symbol name.
std::optional<std::string> MatePointsUseCase::targetExpression(const PointSelectionID& id) const {
    const auto& value = id.value();
    if (const auto* topology = std::get_if<PointSelectionID::Topology>(&value)) {
        return SketchPlaneCreationUseCase::topologyDotNotation(topology->name);
    }
    if (const auto* anchor = std::get_if<PointSelectionID::Anchor>(&value)) {
        return anchor->instanceName + "." + anchor->anchorName;
    }
    const auto& sketch = std::get<PointSelectionID::Sketch>(value);
    const auto* storage = sketchModel_->sketchStore().sketchStorage(static_cast<int>(sketch.planeIndex));
    // A selection can outlive its point, so the index is checked against the points stored now;
    // the sign test comes before the cast to an unsigned index.
    if (!storage || sketch.pointIndex < 0 || sketch.pointIndex >= static_cast<std::int64_t>(storage->points.size())) {
        return std::nullopt;
    }
    // A point without a symbol name cannot be written in the script, so the error is logged and no
    // mate is made.
    try {
        return sketchModel_->naming().requireSymbolName(*storage->points[static_cast<std::size_t>(sketch.pointIndex)]);
    } catch (const BrenmoorError& error) {
        AppLogger::error(AppLogCategory::design, error.description());
        return std::nullopt;
    }
}

}  // namespace brenmoor
