#pragma once

#include <cstdint>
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

    // Each body once, in the order of its first export.
    std::vector<std::string> exportedBodyNames;
    // Body name → the export name given with it.
    std::map<std::string, std::string> exportAliases;
    std::vector<ExportedPoint> exportedPoints;
    // What the block's run found worth a warning; a frame taken from the
    // cache reports it again.
    std::vector<std::string> warnings;

    // Exports the body under the name given (its own without one). A body
    // exported again stays one object, under the later line's name; the
    // answer is then the warning naming both lines, also kept in `warnings`.
    std::optional<std::string> exportBody(const std::string& bodyName, const std::optional<std::string>& exportName,
                                          std::optional<std::int64_t> scriptLine);

    // Ready for the block's commands, as a full replay readies the document.
    void prepare();
    // The block's geometry completed, script mode left.
    void finish();

private:
    // The script line of each exported body's latest export, where known.
    std::map<std::string, std::optional<std::int64_t>> exportLines_;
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
