#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CommandExecutionContext.hpp"

namespace brenmoor {

class Body;
class CommandSketchBodies;
class CommandSketchModel;
class Design;
class Point3D;
struct DetectedArea;

// The commands that make, change and delete bodies: region-based bodies
// (extrude, revolve, loft, multi-loft), booleans, offsets and transforms,
// the per-body settings; and the re-evaluation of bodies after a replay.
class BodyCommands {
public:
    explicit BodyCommands(CommandExecutionContext& execution) : execution_(execution), context_(execution.symbols()) {}

    // A sketch region extruded by a distance the body keeps as a variable
    // reference; its topology points are bound beside it.
    void executeExtrude(const CADCommand::Extrude& command);
    // A region swept about a 2D line of the script by an angle the body
    // keeps as a variable reference (BodyCommandsRevolve.cpp).
    void executeRevolve(const CADCommand::Revolve& command);
    // A profile on one plane blended into a profile on another, each side
    // one connected union of its regions (BodyCommandsLoft.cpp).
    void executeLoft(const CADCommand::Loft& command);
    // A solid through one region per section, in order; section holes are
    // dropped (BodyCommandsMultiLoft.cpp).
    void executeMultiLoft(const CADCommand::MultiLoft& command);

    // Booleans, offsets and transforms (BodyCommandsBooleans.cpp,
    // BodyCommandsTransforms.cpp).
    void executeBooleanOp(const std::string& name, CSGOperation operation, const std::vector<std::string>& bodyNames,
                          const std::optional<std::string>& quality, bool exportBody, BlendMode blendMode,
                          double blendRadius);
    void executeOffset(const std::string& name, const std::string& bodyName, double distance);
    void executeTransform(const std::string& name, const std::string& sourceBodyName, const BodyTransformSpec& spec,
                          const std::optional<std::string>& quality, bool exportBody);

    // Deletion takes the bodies built on the named one with it
    // (BodyCommandsProperties.cpp).
    void executeDeleteBody(const std::string& bodyName);
    // The property commands find the body by its script name.
    void executeSetExport(const std::string& bodyName, bool value);
    void executeSetColor(const std::string& bodyName, const std::string& color,
                         const std::optional<std::string>& finish);
    // Only a positive, finite size; the body is meshed again at it.
    void executeSetCellSize(const std::string& bodyName, double cellSize);

    // After a replay and when geometry is finalized: the parametric bodies
    // follow the solved sketches, and the rebuilt ones lose their meshes so
    // the next meshing pass meshes them again
    // (BodyCommandsReevaluation.cpp). Nothing without a sketch model.
    void reevaluateBodyRecipes();

private:
    // Whether the running command stands on the line right after the one
    // that made a transformed copy of the body.
    bool transformedOnTheLineBefore(const std::string& bodyName) const;
    // The first step of the region-based body commands: the design, the
    // named plane's index and the sketch model whose faces give the profile.
    // The operation names the command in messages.
    struct BodyExecutionContext {
        std::shared_ptr<Design> design;
        int planeIndex = 0;
        std::shared_ptr<CommandSketchModel> sketchModel;
    };
    BodyExecutionContext resolveBodyExecutionContext(const std::string& planeName, const std::string& operation);
    // The one area of the plane the region intent names; an empty outer loop
    // or a loop that names no single region is an invalid reference.
    DetectedArea resolveDetectedArea(int planeIndex, const RegionIntent& regionIntent, const std::string& operation,
                                     const Design& design, CommandSketchBodies& bodies);
    // The steps the region-based body commands share: the export flag and,
    // for an exact quality word, the mesh quality; and a binder that puts
    // each topology point under the name the topology service gives it.
    static void applyMeshSettings(Body& body, bool exportBody, const std::optional<std::string>& quality);
    std::function<void(const std::shared_ptr<Point3D>&, const std::string&)> topologyPointBinder();

    CommandExecutionContext& execution_;
    CADCommandContext& context_;
};

}  // namespace brenmoor
