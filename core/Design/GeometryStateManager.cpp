/*
 * Copies a design's variable state into a snapshot and writes one back.
 */
#include "Design/GeometryStateManager.hpp"

#include <mutex>

namespace brenmoor {

GeometrySnapshot GeometryStateManager::captureCurrentState(const Design& design) const {
    // Held until the returned copies are built, so all three sets belong together.
    std::lock_guard lock(design.stateLock());
    return {design.variables().vars(), design.variables().fixedRefs(), design.variables().drivingRefs()};
}

void GeometryStateManager::applyState(const GeometrySnapshot& snapshot, Design& design) const {
    design.variables().replaceVariableState(snapshot.dofValues, snapshot.fixedDOFs, snapshot.drivingDOFs);
}

}  // namespace brenmoor
