// The entry to body re-evaluation: after a replay, bodies follow
// the final, solved sketches.

#include "Commands/BodyCommands.hpp"
#include "Commands/CommandSketchBodies.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

void BodyCommands::reevaluateBodyRecipes() {
    const auto design = context_.design();
    const auto model = execution_.sketchModel();
    // Without a body there is nothing to follow, and the name tables the
    // recipes resolve through would cost a few hundred bytes a name.
    if (!design || !model || design->bodies().allBodies().empty()) return;
    const auto rebuilt = model->bodyEdits().reevaluateBodies(context_.variableValues(), &context_.elementNameIndex());
    for (const auto& body : design->bodies().allBodies()) {
        if (!body->isStale()) continue;
        const auto line = execution_.scriptLineOf(body->name());
        execution_.recordSolverWarning("Body '" + body->name() + "'" +
                                       (line ? " (script line " + std::to_string(*line) + ")" : std::string()) + ": " +
                                       body->staleCause() + " — keeping its last geometry (stale).");
    }
    // The next meshing pass meshes exactly these again.
    for (const auto& body : rebuilt) {
        body->setMesh(nullptr);
        body->setMeshValidation(std::nullopt);
    }
    if (rebuilt.empty()) return;
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Re-evaluated " + std::to_string(rebuilt.size()) + " parametric body(ies) against final geometry.");
}

}  // namespace brenmoor
