/*
 * Takes a design back to an earlier moment by removing the constraints, elements and unused
 * variables numbered after it.
 */
#include "Sketch/Tools/SketchDesignCheckpoint.hpp"

#include <vector>

#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Element3D.hpp"

namespace brenmoor {

SketchDesignCheckpoint::SketchDesignCheckpoint(const std::shared_ptr<Design>& design)
    : design_(design), mark_(nextObjectId()), nextRef_(design ? design->variables().nextRef() : VarRef{}) {}

// Does nothing once the design is gone. Constraints go first and elements newest first, so that
// dependants leave before what they rest on; variables come last, when their users are gone.
void SketchDesignCheckpoint::rollback() const {
    const auto design = design_.lock();
    if (!design) return;
    design->withStateLock([&] {
        for (const auto& constraint : design->constraintsSnapshot())
            if (constraint->objectId() > mark_) design->removeConstraint(constraint);
        const auto snapshot = design->elements();
        const auto& elements = snapshot.list();
        for (auto it = elements.rbegin(); it != elements.rend(); ++it)
            if ((*it)->objectId() > mark_) design->removeElementOnly(*it);
        // With the next reference at 10 then and 13 now, the candidates are 10, 11 and 12.
        std::vector<VarRef> made;
        for (auto ref = nextRef_; rawRef(ref) < rawRef(design->variables().nextRef()); ref = offsetRef(ref, 1))
            made.push_back(ref);
        design->variables().removeUnusedRefs(made);
    });
}

}  // namespace brenmoor
