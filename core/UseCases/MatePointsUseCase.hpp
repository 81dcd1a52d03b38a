#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UseCases/PointSelectionID.hpp"

namespace brenmoor {

class CADScriptExecutor;
class SketchModel;
class UseCaseScene;

// Mates a component instance's anchor to another selected point: writes the
// coincident-mate line and runs the whole script again, whose runtime places
// the instance by its mates. The model itself is not changed here. While a
// run is in progress nothing can be mated, so the line never lands in a
// script that a replay is about to rewrite. Main thread only.
class MatePointsUseCase {
public:
    MatePointsUseCase(std::shared_ptr<SketchModel> sketchModel, std::shared_ptr<UseCaseScene> sceneModel,
                      std::shared_ptr<CADScriptExecutor> scriptExecutor);

    // Two points, at least one an anchor, and no script run in progress.
    bool canMate(const std::vector<PointSelectionID>& pointIDs) const;
    void performMate(const std::vector<PointSelectionID>& pointIDs);
    // "cad.mate_coincident(<instance>, \"<anchor>\", <target>)", the anchor
    // side being the first anchor selected; nothing when it cannot be made.
    std::optional<std::string> mateLogLine(const std::vector<PointSelectionID>& pointIDs) const;

private:
    std::optional<std::string> targetExpression(const PointSelectionID& id) const;

    std::shared_ptr<SketchModel> sketchModel_;
    std::shared_ptr<UseCaseScene> sceneModel_;
    std::shared_ptr<CADScriptExecutor> scriptExecutor_;
};

}  // namespace brenmoor
