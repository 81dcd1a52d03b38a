#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "Commands/CommandExecutionContext.hpp"

namespace brenmoor {

class CommandSketchModel;

// The commands that edit a sketch through the sketch model's own edits
// (trim, fillet, mirror, merged points) and the sketch planes through three
// points. Lookups fail before any change.
class SketchEditCommands {
public:
    explicit SketchEditCommands(CommandExecutionContext& execution)
        : execution_(execution), context_(execution.symbols()) {}

    void executeTrim(const std::string& elementName, const Eigen::Vector2d& nearPoint);
    void executeFillet(const std::string& name, const std::string& line1Name, const std::string& line2Name,
                       double radius);
    void executeMirror(const std::vector<std::string>& elements, const std::string& symmetryLineName);
    // Merges the source sketch point into the target on the current sketch
    // without a script line; an unbound "origin_<plane>" name is found in
    // the sketch model and bound (SketchEditCommandsMergePoints.cpp).
    void executeMergePoints(const std::string& sourceName, const std::string& targetName);
    // A sketch plane through three points, following them when they move
    // (SketchEditCommandsSketchPlane.cpp).
    void executeCreateSketchPlane(const std::string& name, const std::string& point1, const std::string& point2,
                                  const std::string& point3);

private:
    // Binds the named elements of the model's current sketch again, points,
    // lines, circles, ellipses, arcs, splines in list order (a later one
    // winning), after dropping `removing`; other bindings stay.
    void syncNamedSketchContextVariables(const std::optional<std::string>& removing, CommandSketchModel& model);

    CommandExecutionContext& execution_;
    CADCommandContext& context_;
};

}  // namespace brenmoor
