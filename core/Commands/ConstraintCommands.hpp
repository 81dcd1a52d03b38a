#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CommandExecutionContext.hpp"
#include "Commands/CommandValue.hpp"
#include "Commands/ScriptVariableSyncService.hpp"

namespace brenmoor {

class CommandSketchModel;
class Design;
class Element3D;

// The commands that constrain and move what the script drew: constraints
// with their dimensions bound to variables, updates of object values and
// the solves they ask for; and the hand-over of the script's names to the
// command logger after a run.
class ConstraintCommands {
public:
    explicit ConstraintCommands(CommandExecutionContext& execution)
        : execution_(execution), context_(execution.symbols()) {}

    // A constraint's parameters after adaptation: texts became the objects,
    // scalar bindings or numbers they stand for.
    using ConstraintParameters = std::map<std::string, CADUntypedValue>;
    using RawConstraintParameters = std::map<std::string, CommandValue>;
    // While the context defers solves, the constraints are recorded and
    // their solve waits; otherwise they are solved at once.
    void executeConstraint(const std::string& type, const RawConstraintParameters& parameters);
    ConstraintParameters adaptedConstraintPayload(const RawConstraintParameters& parameters) const;
    // Refuses an element the design no longer holds, naming it as the script did.
    static void validateConstraintElementsAreLive(const ConstraintParameters& parameters,
                                                  const RawConstraintParameters& rawParameters, const Design& design,
                                                  const std::string& constraintType);
    // Binds the value under the first of the keys present.
    DimensionBindingResult resolveDimensionValue(const ConstraintParameters& parameters,
                                                 const std::vector<std::string>& keys, Design& design);
    // The constraint command's solve and the sketches' read-back.
    void solveAppliedConstraints(const std::string& type);
    void executeUpdateObjects(const std::map<std::string, std::map<std::string, double>>& changes);
    void executeEnsureConvergence();
    // The script line of a dimension, made from its elements' script names.
    using DimensionalLine = std::function<std::string(const std::vector<std::string>& names)>;
    // With UI logging on and every element named, appends the line;
    // otherwise writes nothing.
    void logDimensional(const std::vector<std::shared_ptr<Element3D>>& elements, CommandSketchModel* sketchModel,
                        const DimensionalLine& format);

    // After a run: the script's names reach the command logger, so that
    // later edits write lines in the script's own words. Never throws
    // (ConstraintCommandsVariableSync.cpp).
    void syncVariablesToCommandLogger();

private:
    struct ConstraintPayloadAdapter;
    static std::optional<std::string> variableName(const Element3D& element, CommandSketchModel& sketchModel);
    static void logDimensionalConstraintCommand(const std::string& line, CommandSketchModel& sketchModel);

    CommandExecutionContext& execution_;
    CADCommandContext& context_;
    ScriptVariableSyncService variableSyncService_;
};

}  // namespace brenmoor
