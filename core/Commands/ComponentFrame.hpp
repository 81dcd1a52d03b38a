#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

class BodyMeshGenerationCoordinator;
class CADCommandExecutor;
class CommandSketchModel;
class Design;

// A component block's private world: the block's commands run into a design,
// sketch model and command executor of its own, and instances copy the bodies
// and points it exports. Shared between a run's frames and the frame cache.
class ComponentFrame {
public:
    struct ExportedPoint {
        std::string anchor;
        std::string pointName;
    };

    // `documentSketchModel` makes a sketch model of its own kind over the
    // frame's design; without one (a headless test) the frame has none.
    ComponentFrame(std::string name, std::optional<std::string> displayName,
                   const CommandSketchModel* documentSketchModel);
    ~ComponentFrame();
    ComponentFrame(const ComponentFrame&) = delete;
    ComponentFrame& operator=(const ComponentFrame&) = delete;

    const std::string name;
    const std::optional<std::string> displayName;
    const std::shared_ptr<Design> design;
    const std::shared_ptr<BodyMeshGenerationCoordinator> coordinator;
    const std::shared_ptr<CommandSketchModel> sketchModel;
    const std::unique_ptr<CADCommandExecutor> executor;

    std::vector<std::string> exportedBodyNames;
    // Body name → the export name given with it.
    std::map<std::string, std::string> exportAliases;
    std::vector<ExportedPoint> exportedPoints;

    // Ready for the block's commands, as a full replay readies the document.
    void prepare();
    // The block's geometry completed, script mode left.
    void finish();
};

// A built component as the user interface lists it.
struct ComponentSummary {
    std::string name;
    std::optional<std::string> displayName;
    std::vector<std::string> exportedBodyNames;
    std::vector<std::string> exportedPointNames;

    bool operator==(const ComponentSummary&) const = default;
};

}  // namespace brenmoor
