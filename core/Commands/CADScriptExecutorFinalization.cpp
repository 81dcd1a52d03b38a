// The step after the commands of a run have been executed.
#include "Commands/CADScriptExecutor.hpp"

namespace brenmoor {

// Derived geometry and meshes are not brought up to date after a run yet.
void CADScriptExecutor::finalizeGeometryAndMesh() {}

void CADScriptExecutor::publishSolverWarnings() {}

}  // namespace brenmoor
