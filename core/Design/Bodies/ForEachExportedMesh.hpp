#pragma once

#include "Design/Bodies/Body.hpp"
#include "Design/Bodies/BodyList.hpp"

namespace brenmoor {

// Calls visit(body, mesh) for every body an export writes, in allBodies
// order: those marked for export that have a mesh. The mesh is the body's
// own, read in place, so that a caller needing another form of it (the
// package's) makes that form without a whole copy first.
template <class Visit>
void forEachExportedMesh(const BodyList& bodies, Visit&& visit) {
    for (const auto& body : bodies.allBodies()) {
        if (!body->shouldExport()) continue;
        if (const auto mesh = body->mesh()) visit(*body, *mesh);
    }
}

}  // namespace brenmoor
