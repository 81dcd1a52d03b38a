/*
 * Gives a component block its own design, sketch model and executor, and records what the block
 * exports. The block's commands belong between prepare, which empties the sketch model and gives
 * the executor its origin points and planes, and finish, which completes derived geometry and
 * bodies. exportBody only records names, lines and warnings and copies no geometry.
 */
#include "Commands/ComponentFrame.hpp"

#include <algorithm>
#include <utility>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"

namespace brenmoor {

// The initializers use members set before them, so the declaration order in the class matters: the
// sketch model needs design and coordinator, and the executor needs the sketch model.
ComponentFrame::ComponentFrame(std::string frameName, std::optional<std::string> label,
                               const CommandSketchModel* documentSketchModel)
    : name(std::move(frameName)), displayName(std::move(label)), design(Design::create()),
      coordinator(BodyMeshGenerationCoordinator::create(BodyMeshGenerationCoordinator::meshQueueName)),
      sketchModel(documentSketchModel ? documentSketchModel->makeSketchModel(design, coordinator) : nullptr),
      executor(std::make_unique<CADCommandExecutor>(design, sketchModel)) {}

// Defined here because deleting through the unique_ptr needs CADCommandExecutor as a complete
// type, which the header only declares.
ComponentFrame::~ComponentFrame() = default;

void ComponentFrame::prepare() {
    if (sketchModel) {
        sketchModel->clearGeometryOnly();
        sketchModel->setScriptExecutionMode(true);
        // The origin point must exist before the sync that takes the sketch's elements into the
        // design.
        sketchModel->ensureOriginPointExists();
        sketchModel->sync2Dto3D();
        for (const auto& [originName, point] : sketchModel->content().allOriginPointsByName()) {
            executor->context().setVariable(originName, point);
        }
    }
    executor->context().refreshStandardPlanes();
}

void ComponentFrame::finish() {
    design->refreshDerivedGeometry();
    executor->bodies().reevaluateBodyRecipes();
    // Left last, so the two steps above still run in script mode.
    if (sketchModel) sketchModel->setScriptExecutionMode(false);
}

std::optional<std::string> ComponentFrame::exportBody(const std::string& bodyName,
                                                      const std::optional<std::string>& exportName,
                                                      std::optional<std::int64_t> scriptLine) {
    const auto earlier = exportLines_.find(bodyName);
    const bool again = earlier != exportLines_.end();
    // Both lines, when both are known, for the warning below.
    std::string lines;
    if (again && earlier->second && scriptLine) {
        lines = " (script lines " + std::to_string(*earlier->second) + " and " + std::to_string(*scriptLine) + ")";
    }
    // Overwritten only after the warning text has read the earlier line. A third export thus names
    // the second and third lines.
    exportLines_[bodyName] = scriptLine;
    // An instance copies each exported body once: two lines for one body
    // would place two coincident solids, and the later line names it.
    if (exportName) {
        exportAliases[bodyName] = *exportName;
    } else {
        // Without the erase, a body exported as `lid` and later without a name would stay `lid`.
        exportAliases.erase(bodyName);
    }
    if (!again) {
        exportedBodyNames.push_back(bodyName);
        return std::nullopt;
    }
    std::string warning = "Component '" + name + "' exports body '" + bodyName + "' twice" + lines +
                          "; one object is kept, named '" + exportName.value_or(bodyName) + "'.";
    warnings.push_back(warning);
    return warning;
}

}  // namespace brenmoor
