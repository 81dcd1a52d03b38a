#include "Design/GeometryStateManager.hpp"

#include <mutex>

namespace brenmoor {

GeometrySnapshot GeometryStateManager::captureCurrentState(const Design& design) const {
    std::lock_guard lock(design.stateLock());
    return {design.vars(), design.fixedRefs(), design.drivingRefs()};
}

void GeometryStateManager::applyState(const GeometrySnapshot& snapshot, Design& design) const {
    design.replaceVariableState(snapshot.dofValues, snapshot.fixedDOFs, snapshot.drivingDOFs);
}

}  // namespace brenmoor
