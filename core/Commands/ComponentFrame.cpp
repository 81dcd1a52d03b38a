#include "Commands/ComponentFrame.hpp"

#include <utility>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/CommandSketchNaming.hpp"
#include "Commands/CommandSketchPlanes.hpp"
#include "Commands/CommandSketchReplay.hpp"
#include "Commands/CommandSketchSync.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"

namespace brenmoor {

ComponentFrame::ComponentFrame(std::string frameName, std::optional<std::string> label,
                               const CommandSketchModel* documentSketchModel)
    : name(std::move(frameName)), displayName(std::move(label)), design(Design::create()),
      coordinator(BodyMeshGenerationCoordinator::create(BodyMeshGenerationCoordinator::meshQueueName)),
      sketchModel(documentSketchModel ? documentSketchModel->makeSketchModel(design, coordinator) : nullptr),
      executor(std::make_unique<CADCommandExecutor>(design, sketchModel)) {}

ComponentFrame::~ComponentFrame() = default;

void ComponentFrame::prepare() {
    if (sketchModel) {
        sketchModel->replay().clearGeometryOnly();
        sketchModel->replay().setScriptExecutionMode(true);
        sketchModel->planes().ensureOriginPointExists();
        sketchModel->sync().sync2Dto3D();
        for (const auto& [originName, point] : sketchModel->naming().allOriginPointsByName()) {
            executor->context().setVariable(originName, point);
        }
    }
    executor->context().refreshStandardPlanes();
}

void ComponentFrame::finish() {
    design->refreshDerivedGeometry();
    executor->bodies().reevaluateBodyRecipes();
    if (sketchModel) sketchModel->replay().setScriptExecutionMode(false);
}

}  // namespace brenmoor
